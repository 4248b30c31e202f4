#pragma once
// Reads one HTTP/1.0 request from a connected socket for the file server: the request head
// (request line and headers), then for an upload the first part of a multipart form, whose
// content it streams into an open file. It carries the response status, which starts as
// 200 "OK" and is set by whichever step fails.
//
// Every wait is bounded: a read waits at most five one-second pauses for data, the first byte
// must come within kFirstByteSeconds, the whole head within kHeadSeconds, and the body must keep
// up a floor rate (what has arrived, not what the peer announced, sets its deadline).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

namespace platform {
class AtomicFile;
}

class HttpMessage {
public:
    static constexpr int kMaxHead = 8192;      // request line and headers together
    static constexpr int kMaxPartHead = 8192;  // boundary line and part headers
    static constexpr int kReadSize = 8192;
    static constexpr int kTries = 5;
    static constexpr double kFirstByteSeconds = 2.0;
    static constexpr double kHeadSeconds = 10.0;
    static constexpr double kBodyGraceSeconds = 10.0;
    static constexpr double kBodyFloorBytesPerSecond = 32 * 1024;

    // Waits up to one second for data on the descriptor (tests: returns at once).
    using Sleeper = std::function<void(int fd)>;
    using Clock = std::function<double()>;  // seconds, monotonic

    explicit HttpMessage(int socket);
    void setSleeper(Sleeper s) { sleeper_ = std::move(s); }
    void setClock(Clock c);

    // Reads the request head and parses the request line and the headers; false with the
    // status set (400 unreadable or malformed, 501 another method than GET and POST).
    bool readRequestHead();
    // For an upload: the boundary line and the part headers; false when they are incomplete
    // or malformed, or name no file (inputFilename() then empty).
    bool parseUploadFormHeaders();
    // Streams the part's content into the open file; true when the delimiter was seen and
    // all announced body bytes arrived (the file is left to the caller to commit).
    bool readDataSaveToFile(platform::AtomicFile& file);
    // One read into the buffer after waiting for data: the count, 0 for end of data (closed,
    // silent through every try, or past the deadline), -1 for an error.
    int readFromClient();

    QString requestLine() const { return requestLine_; }
    QString requestMethod() const { return requestMethod_; }
    QByteArray requestURL() const { return requestURL_; }  // as sent, escapes not decoded
    bool hasContentLength() const { return hasContentLength_; }
    uint64_t contentLength() const { return contentLength_; }
    QByteArray boundary() const { return boundary_; }
    QString inputFilename() const { return inputFilename_; }  // the raw last component
    // The name sent was not UTF-8 (inputFilename() then empty).
    bool inputFilenameNotUtf8() const { return inputFilenameNotUtf8_; }
    QString contentDisposition() const { return contentDisposition_; }
    QByteArray host() const { return host_; }
    QByteArray origin() const { return origin_; }
    bool hasOrigin() const { return hasOrigin_; }
    QByteArray cookie() const { return cookie_; }
    uint64_t contentBytesRead() const { return contentBytesRead_; }

    int statusCode() const { return statusCode_; }
    const char* reasonPhrase() const { return reasonPhrase_; }
    void setStatus(int code, const char* phrase) {
        statusCode_ = code;
        reasonPhrase_ = phrase;
    }

    // The last component of a part header's file name, after "/" and then after "\".
    static QString lastPathComponent(const QString& name);
    // The "filename" parameter of a Content-Disposition line as sent (the parameter's name in
    // any case; in a quoted value an escaped quote or backslash undone). None when the line has no
    // such parameter or its quoted value is not closed.
    static std::optional<QString> dispositionFilename(const QByteArray& line, bool* notUtf8 = nullptr);

    // Diagnostic aids: the latest read to the standard error stream, and the next n bytes not
    // yet taken to the log. Both hide the access token and escape control bytes.
    void logBuffer() const;
    void logNextNChars(int n) const;
    // Request text fit for a log: token values in a query and Cookie header values hidden,
    // bytes other than printable ASCII, tab, CR and LF shown as \xNN.
    static QByteArray withoutSecrets(const QByteArray& text);

private:
    // The bytes of pending_ up to the next CR LF (which is consumed); false when pending_
    // holds no CR LF.
    bool takeLine(QByteArray* line);
    bool pastDeadline() const;
    void parseHeaderLine(const QByteArray& lower, const QByteArray& raw);

    int socket_;
    Sleeper sleeper_;
    Clock clock_;
    double start_ = 0;
    double bodyStart_ = 0;
    double deadline_ = 0;

    QString requestLine_;
    QString requestMethod_;
    QByteArray requestURL_;
    bool hasContentLength_ = false;
    bool badContentLength_ = false;
    uint64_t contentLength_ = 0;
    QByteArray boundary_;
    QString inputFilename_;
    bool inputFilenameNotUtf8_ = false;
    QString contentDisposition_;
    QByteArray host_;
    QByteArray origin_;
    bool hasOrigin_ = false;
    QByteArray cookie_;

    int statusCode_ = 200;
    const char* reasonPhrase_ = "OK";

    char buffer_[kReadSize];
    int nbytes_ = 0;
    QByteArray pending_;  // bytes read and not yet taken
    uint64_t contentBytesRead_ = 0;
    bool inBody_ = false;
};
