#include "link/servers/BufferBoundaryWriter.h"

#include <algorithm>

#include "link/servers/ServerLog.h"
#include "platform/Log.h"

BufferBoundaryWriter::BufferBoundaryWriter(Sink sink, const QByteArray& boundaryLine)
    : sink_(std::move(sink)), boundaryLength_(int(boundaryLine.size()) + 6) {
    if (boundaryLine.isEmpty() || boundaryLength_ > kMaxBoundaryLength) {
        serverLogf("BufferBoundaryWriter.initForFile:withBoundaryLength: invalid boundaryLength: %d", boundaryLength_);
        return;
    }
    valid_ = true;
    delimiter_ = QByteArray("\r\n", 2) + boundaryLine;
    work_.reserve(kMaxWrite + delimiter_.size());
}

bool BufferBoundaryWriter::writeAll(const char* p, int n) {
    if (n <= 0 || sink_(p, n)) return true;
    serverLogf("BufferBoundaryWriter.writeBytesFrom: write failed");
    return false;
}

int BufferBoundaryWriter::writeBytesFrom(const char* bytes, int length) {
    if (length < 0 || length > kMaxWrite) {
        serverLogf("BufferBoundaryWriter.writeBytesFrom: length too large: %d", length);
        return -2;
    }
    if (!valid_ || finished_ || length == 0) return 0;
    work_ = held_;
    work_.append(bytes, length);
    // The delimiter counts only where a line end or the closing "--" follows it, so that
    // content that merely begins like it ("--XyZ-not") is kept.
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = work_.indexOf(delimiter_, from);
        if (at < 0) break;
        const qsizetype after = at + delimiter_.size();
        if (after + 2 > work_.size()) {
            // Not yet known: hold from the candidate on.
            if (at > 0 && !writeAll(work_.constData(), int(at))) return -1;
            held_ = work_.mid(at);
            return int(at);
        }
        const char a = work_[after], b = work_[after + 1];
        if ((a == '-' && b == '-') || (a == '\r' && b == '\n')) {
            finished_ = true;
            held_.clear();
            return writeAll(work_.constData(), int(at)) ? int(at) : -1;
        }
        from = at + 1;
    }
    // Only a tail shorter than the delimiter can still be the start of it.
    const qsizetype keep = std::min<qsizetype>(work_.size(), delimiter_.size() - 1);
    const int out = int(work_.size() - keep);
    if (out == 0) {
        held_ = work_;
        return 0;
    }
    if (!writeAll(work_.constData(), out)) return -1;
    held_ = work_.right(keep);
    return out;
}
