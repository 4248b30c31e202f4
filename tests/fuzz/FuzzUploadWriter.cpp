// The file server's upload writer on any boundary and any body, in pieces of any size: the
// file gets exactly the bytes before the first delimiter that a line end or "--" follows, and
// the part counts as complete only once that delimiter has arrived.
#include <algorithm>

#include <QByteArray>

#include "FuzzEntry.h"
#include "link/servers/BufferBoundaryWriter.h"

namespace {

// Where the part's content ends in the whole body, -1 when it does not.
qsizetype contentEnd(const QByteArray& body, const QByteArray& delimiter) {
    for (qsizetype at = body.indexOf(delimiter); at >= 0; at = body.indexOf(delimiter, at + 1)) {
        const qsizetype after = at + delimiter.size();
        if (after + 2 > body.size()) return -1;
        const QByteArray next = body.mid(after, 2);
        if (next == "--" || next == "\r\n") return at;
    }
    return -1;
}

}  // namespace

static int fuzzUploadWriter(const uint8_t* data, size_t size) {
    // First byte: the boundary's length; second: how the body is cut; then boundary and body.
    if (size < 2 || size > 1 << 16) return 0;
    const size_t boundaryLength = std::min<size_t>(data[0] % 80, size - 2);
    const uint8_t cut = data[1];
    const QByteArray boundaryLine = "--" +
                                    QByteArray(reinterpret_cast<const char*>(data + 2), qsizetype(boundaryLength));
    const QByteArray body(reinterpret_cast<const char*>(data + 2 + boundaryLength),
                          qsizetype(size - 2 - boundaryLength));

    QByteArray file;
    BufferBoundaryWriter writer(
        [&file](const char* p, int n) {
            file.append(p, n);
            return true;
        },
        boundaryLine);
    FUZZ_CHECK(writer.valid());
    qsizetype written = 0;
    for (qsizetype at = 0, step = 1 + cut % 7; at < body.size(); at += step, step = (step * 5 + cut) % 97 + 1) {
        const int n = int(std::min<qsizetype>(step, body.size() - at));
        const int out = writer.writeBytesFrom(body.constData() + at, n);
        FUZZ_CHECK(out >= 0);
        written += out;
    }
    FUZZ_CHECK(written == file.size());
    const qsizetype end = contentEnd(body, "\r\n" + boundaryLine);
    FUZZ_CHECK(writer.finished() == (end >= 0));
    if (end >= 0)
        FUZZ_CHECK(file == body.left(end));
    else
        FUZZ_CHECK(body.startsWith(file));  // what is held back is only ever the tail
    // Nothing more reaches the file once the part is complete.
    if (writer.finished()) FUZZ_CHECK(writer.writeBytesFrom("\r\nmore", 6) == 0 && file.size() == written);
    return 0;
}

QUORVEX_FUZZ_ENTRY(uploadWriter, fuzzUploadWriter)
