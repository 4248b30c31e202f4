#pragma once
// Streams the content of one multipart form part into a sink (the upload's file) and stops at the part's
// delimiter (CR LF, the boundary line, then a line end or "--"), which never reaches the file.
// Bytes that may start the delimiter are held back until the next call tells whether they do.
#include <functional>

#include <QByteArray>

class BufferBoundaryWriter {
public:
    static constexpr int kMaxBoundaryLength = 512;
    static constexpr int kMaxWrite = 8192;
    // Takes all the bytes or answers false.
    using Sink = std::function<bool(const char* bytes, int length)>;

    // sink: where the content goes. boundaryLine: the body's first line ("--" and the
    // boundary). Its hold-back, line + 6 bytes, must lie within 0 to 512; valid() says so.
    BufferBoundaryWriter(Sink sink, const QByteArray& boundaryLine);
    bool valid() const { return valid_; }
    int boundaryLength() const { return boundaryLength_; }

    // Bytes written to the file by this call (0 when all were held or the delimiter was
    // already seen), -1 when the file write failed, -2 for a count over kMaxWrite.
    int writeBytesFrom(const char* bytes, int length);
    // Whether the delimiter has been seen: the part's content is complete.
    bool finished() const { return finished_; }

private:
    bool writeAll(const char* p, int n);

    Sink sink_;
    int boundaryLength_ = 0;
    bool valid_ = false;
    bool finished_ = false;
    QByteArray delimiter_;  // CR LF + boundary line
    QByteArray held_;       // fewer bytes than the delimiter: a possible start of it
    QByteArray work_;
};
