/*
 * Reads one HTTP request from a connected socket in stages: the head, then the headers of the
 * first form part, then that part's content into a file. readFromClient fills buffer_, and the
 * parsers collect those bytes in pending_, which passes from stage to stage holding what has
 * arrived but is not yet parsed. The order is therefore fixed: readRequestHead,
 * parseUploadFormHeaders, readDataSaveToFile. The count of body bytes starts when the head ends
 * and decides both when the upload is complete and how far the deadline moves.
 */
#include "link/servers/HttpMessage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include <QRegularExpression>

#include "link/servers/BufferBoundaryWriter.h"
#include "link/servers/ServerLog.h"
#include "platform/Log.h"
#include "platform/files/AtomicFile.h"

namespace {

// A steady clock, so setting the system time neither expires a request nor prolongs it.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Waits up to a second but returns as soon as bytes arrive, so a retry costs no more time than the
// client takes.
void pollOneSecond(int fd) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 1000);
}

// Digits only (white space around them allowed), at most 32 bits; false otherwise.
bool parseLength(const QByteArray& text, uint64_t* out) {
    const QByteArray t = text.trimmed();
    // 4294967295, the largest value allowed, has ten digits. Refusing longer texts keeps the sum
    // far inside 64 bits; ten digits can still be too large, as 4294967296 is, and the test after
    // the loop catches those.
    if (t.isEmpty() || t.size() > 10) return false;
    uint64_t v = 0;
    for (const char c : t) {
        // A sign, a blank between digits or a list such as "5, 5" is refused as a whole.
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    *out = v;
    return true;
}

}  // namespace

HttpMessage::HttpMessage(int socket) : socket_(socket), sleeper_(pollOneSecond), clock_(steadySeconds) {
    start_ = clock_();
    deadline_ = start_ + kFirstByteSeconds;
}

// Start and deadline are taken afresh, because readings of two different clocks cannot be
// compared. Call it before reading begins, since it puts the deadline back to the one for the
// first byte.
void HttpMessage::setClock(Clock c) {
    clock_ = std::move(c);
    start_ = clock_();
    deadline_ = start_ + kFirstByteSeconds;
}

bool HttpMessage::pastDeadline() const { return clock_() > deadline_; }

// Answers the number of bytes now in buffer_, 0 when the client closed, the deadline passed or the
// tries ran out, and -1 on a socket error. Each read overwrites buffer_, so a caller must use or
// copy the bytes before calling again.
int HttpMessage::readFromClient() {
    for (int tries = 0; tries < kTries; ++tries) {
        if (pastDeadline()) {
            serverLogf("HttpMessage.readFromClient: request deadline passed  ***");
            return 0;
        }
        pollfd p{socket_, POLLIN, 0};
        // A poll without waiting: the waiting is left to sleeper_, and the deadline is tested
        // again before each new attempt.
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            serverLogf("HttpMessage.readFromClient: poll: %s", std::strerror(errno));
            return -1;
        }
        if (ready > 0) {
            ssize_t n;
            do n = ::read(socket_, buffer_, sizeof buffer_);
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                serverLogf("HttpMessage.readFromClient: read: %s", std::strerror(errno));
                return -1;
            }
            nbytes_ = int(n);
            if (n == 0) serverLogf("HttpMessage.readFromClient: EOF on client socket  ***");
            if (inBody_) {
                // Each byte that came buys the time it needs at the floor rate, no more.
                contentBytesRead_ += uint64_t(n);
                deadline_ = bodyStart_ + kBodyGraceSeconds + double(contentBytesRead_) / kBodyFloorBytesPerSecond;
            } else {
                // Counted from start_, not from now, so a head that arrives in many small pieces
                // gets no extra time for each piece.
                deadline_ = start_ + kHeadSeconds;  // the head has begun
            }
            return int(n);
        }
        serverLogf("  no data on client socket, tries = %d  ***", tries);
        sleeper_(socket_);
    }
    serverLogf("HttpMessage.readFromClient: EOF on client socket  ***");
    nbytes_ = 0;
    return 0;
}

// Takes the text before the first CR LF and removes both from pending_. An empty line is a success
// with an empty result, which is how the header loops notice the end; without a CR LF nothing
// changes and the answer is false.
bool HttpMessage::takeLine(QByteArray* line) {
    const qsizetype at = pending_.indexOf("\r\n");
    if (at < 0) return false;
    *line = pending_.left(at);
    pending_.remove(0, at + 2);
    return true;
}

void HttpMessage::parseHeaderLine(const QByteArray& lower, const QByteArray& raw) {
    const qsizetype colon = raw.indexOf(':');
    if (colon < 0) return;
    const QByteArray value = raw.mid(colon + 1).trimmed();
    // lower is the same line in lower case with the same length, so the colon found in raw fits
    // both. Names are compared in lower case while values keep their spelling.
    const QByteArray name = lower.left(colon).trimmed();
    if (name == "content-length") {
        // The last one counts; one that is not a 32-bit count spoils the request.
        uint64_t v = 0;
        hasContentLength_ = true;
        badContentLength_ = !parseLength(value, &v);
        contentLength_ = badContentLength_ ? 0 : v;
        if (!badContentLength_) serverLogf("  contentLength = %llu", static_cast<unsigned long long>(v));
    } else if (name == "host") {
        host_ = value;
    } else if (name == "origin") {
        origin_ = value;
        hasOrigin_ = true;
    } else if (name == "cookie") {
        // Several cookie lines are joined into one value: "a=1" and "b=2" become "a=1; b=2".
        if (!cookie_.isEmpty()) cookie_ += "; ";
        cookie_ += value;
    }
}

// Must run first on a connection. On failure the status to answer with is already set; on success
// pending_ holds only the bytes that came after the head.
bool HttpMessage::readRequestHead() {
    // The head may come in pieces; it must end within kMaxHead bytes and the deadline.
    qsizetype end;
    while ((end = pending_.indexOf("\r\n\r\n")) < 0) {
        if (pending_.size() > kMaxHead) {
            serverLogf("HttpMessage.requestLine: request head too long");
            setStatus(400, "Bad Request");
            return false;
        }
        const int n = readFromClient();
        if (n <= 0) {
            serverLogf(n == 0 ? "HttpMessage.requestLine: unexpected EOF" : "HttpMessage.requestLine: read");
            setStatus(400, "Bad Request");
            return false;
        }
        pending_.append(buffer_, n);
    }
    // The check inside the loop is skipped once the end is found, so a head whose last piece
    // carried it over the limit is caught here.
    if (end > kMaxHead) {
        setStatus(400, "Bad Request");
        return false;
    }
    QByteArray line;
    // Cannot fail, since the end of the head found above contains a CR LF.
    takeLine(&line);
    requestLine_ = QString::fromUtf8(line);
    qsizetype start;
    if (line.startsWith("GET ")) {
        requestMethod_ = QStringLiteral("GET");
        start = 4;
    } else if (line.startsWith("POST ")) {
        requestMethod_ = QStringLiteral("POST");
        start = 5;
    } else {
        setStatus(501, "Not Implemented");
        return false;
    }
    const qsizetype blank = line.indexOf(' ', start);
    // A second blank must follow a URL that is not empty. In "GET /a HTTP/1.1" it is at 6 and the
    // URL is the 2 bytes from 4; "GET /a" alone and "GET  /a" with two blanks are both refused.
    if (blank < 0 || blank == start) {
        setStatus(400, "Bad Request");
        return false;
    }
    requestURL_ = line.mid(start, blank - start);
    // Headers: up to the empty line that ends the head.
    while (takeLine(&line) && !line.isEmpty()) parseHeaderLine(line.toLower(), line);
    // Checked after all headers, because a later content-length line replaces an earlier one.
    if (badContentLength_) {
        setStatus(400, "Bad Request");
        return false;
    }
    // A read may have brought the start of the body along with the head. Those bytes must be
    // counted here, or the upload would wait for more than the client is going to send.
    contentBytesRead_ = uint64_t(pending_.size());
    inBody_ = true;
    bodyStart_ = clock_();
    deadline_ = bodyStart_ + kBodyGraceSeconds + double(contentBytesRead_) / kBodyFloorBytesPerSecond;
    return true;
}

// Both separators are cut, since a browser may send a full path in either style: "C:\docs\a.txt"
// gives "a.txt". A name without a separator stays whole, and one that ends in a separator gives an
// empty name.
QString HttpMessage::lastPathComponent(const QString& name) {
    QString n = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    return n.mid(n.lastIndexOf(QLatin1Char('\\')) + 1);
}

// Needs a head that has been read. It also answers true for a file name that is not UTF-8, with
// the name left empty and inputFilenameNotUtf8_ set, so a caller must look at that flag before
// using the name.
bool HttpMessage::parseUploadFormHeaders() {
    serverLogf("HttpMessage.parseUploadFormHeaders: contentBytesRead = %llu",
               static_cast<unsigned long long>(contentBytesRead_));
    // The boundary line and the part headers, gathered across reads.
    qsizetype end;
    while ((end = pending_.indexOf("\r\n\r\n")) < 0) {
        // Once the declared length has been read no more can be expected, so part headers still
        // without an end are a failure and not a reason to wait.
        if (pending_.size() > kMaxPartHead || contentBytesRead_ >= contentLength_) return false;
        if (pending_.isEmpty()) serverLogf("contentBytesRead == 0  ***");
        const int n = readFromClient();
        if (n < 0) return false;
        if (n == 0) {
            serverLogf("HttpMessage.parseUploadFormHeaders: unexpected end of data  ***");
            return false;
        }
        pending_.append(buffer_, n);
    }
    if (end > kMaxPartHead) return false;
    QByteArray line;
    if (!takeLine(&line) || line.isEmpty()) return false;
    // The body's first line is the boundary as the client wrote it; readDataSaveToFile gives it to
    // the writer to find the end of the content.
    boundary_ = line;
    contentDisposition_.clear();
    QByteArray disposition;
    while (takeLine(&line) && !line.isEmpty()) {
        if (line.toLower().startsWith("content-disposition")) {
            contentDisposition_ = QString::fromUtf8(line).toLower();
            disposition = line;
        }
    }
    if (contentDisposition_.isEmpty()) return false;
    // The name as the browser sent it: only the header's and the parameter's names are
    // matched without regard to case.
    bool notUtf8 = false;
    const std::optional<QString> name = dispositionFilename(disposition, &notUtf8);
    inputFilenameNotUtf8_ = notUtf8;
    if (notUtf8) {
        inputFilename_.clear();
        return true;
    }
    // A part without a file name parameter is refused, while an empty one (filename="") passes and
    // leaves inputFilename_ empty.
    if (!name) return false;
    inputFilename_ = lastPathComponent(*name);
    return true;
}

namespace {
// Browsers that do not escape a quote in a file name send it bare: only a quote followed by the
// end of the parameter closes the value.
bool closesValue(const QByteArray& v, qsizetype from) {
    while (from < v.size() && (v[from] == ' ' || v[from] == '\t')) ++from;
    // In filename="a"b.txt" the second quote is followed by b and belongs to the name, while the
    // last one ends the value, giving a"b.txt.
    return from >= v.size() || v[from] == ';';
}
}  // namespace

// Walks the parameters after the disposition type and stops at the first one named filename. For
// form-data; name="f"; filename="a.txt" it passes over name and answers a.txt. Quoted values are
// read to their closing quote, so a semicolon inside a name does not split it.
std::optional<QString> HttpMessage::dispositionFilename(const QByteArray& line, bool* notUtf8) {
    if (notUtf8) *notUtf8 = false;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) return std::nullopt;
    const QByteArray v = line.mid(colon + 1);
    qsizetype i = v.indexOf(';');  // past the disposition type
    while (i >= 0 && i < v.size()) {
        ++i;  // the ';'
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        qsizetype eq = i;
        while (eq < v.size() && v[eq] != '=' && v[eq] != ';') ++eq;
        const QByteArray paramName = v.mid(i, eq - i).trimmed().toLower();
        if (eq >= v.size() || v[eq] == ';') {
            // A parameter without a value is passed over; i stays on its semicolon, or at the end,
            // as the top of the loop expects.
            i = eq;
            continue;
        }
        i = eq + 1;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        QByteArray value;
        if (i < v.size() && v[i] == '"') {
            bool closed = false;
            for (++i; i < v.size(); ++i) {
                // Only an escaped quote or backslash is undone: old browsers send Windows
                // paths with bare backslashes.
                if (v[i] == '\\' && i + 1 < v.size() && (v[i + 1] == '"' || v[i + 1] == '\\')) {
                    // Steps over the backslash and keeps the character after it, so \" does not
                    // end the value. In "C:\docs" the backslash comes before a d and is kept by
                    // the last branch.
                    value += v[++i];
                } else if (v[i] == '"' && closesValue(v, i + 1)) {
                    closed = true;
                    ++i;
                    break;
                } else {
                    value += v[i];
                }
            }
            if (!closed) return std::nullopt;
            while (i < v.size() && v[i] != ';') ++i;
        } else {
            const qsizetype end = v.indexOf(';', i);
            value = v.mid(i, end < 0 ? -1 : end - i).trimmed();
            // -1 when this was the last parameter, which ends the loop.
            i = end;
        }
        if (paramName == "filename") {
            // A name that is not UTF-8 could only be stored under another one.
            const QString name = QString::fromUtf8(value);
            // Bytes that are not valid UTF-8 become replacement characters, so converting back
            // gives different bytes and reveals them.
            if (name.toUtf8() != value) {
                if (notUtf8) *notUtf8 = true;
                return std::nullopt;
            }
            return name;
        }
    }
    return std::nullopt;
}

// Writes the part's content into file and answers whether it arrived whole. On failure the file
// may already hold part of the content, so the caller must not keep it.
bool HttpMessage::readDataSaveToFile(platform::AtomicFile& file) {
    serverLogf("readDataSaveToFile: %s", qPrintable(file.resolvedPath()));
    BufferBoundaryWriter writer([&file](const char* p, int n) { return file.write(p, n); }, boundary_);
    bool ok = writer.valid();
    // What came with the part headers first, then every further read.
    for (qsizetype at = 0; ok && at < pending_.size(); at += BufferBoundaryWriter::kMaxWrite) {
        // The writer refuses more than kMaxWrite bytes in one call, so 10000 waiting bytes go in
        // as 8192 and 1808.
        const int n = int(std::min<qsizetype>(BufferBoundaryWriter::kMaxWrite, pending_.size() - at));
        ok = writer.writeBytesFrom(pending_.constData() + at, n) >= 0;
    }
    pending_.clear();
    // Reading goes on to the declared length even after the delimiter has been seen. The writer
    // then ignores what it is given, so later parts are read off the socket but do not reach the
    // file.
    while (ok && contentBytesRead_ < contentLength_) {
        const int n = readFromClient();
        if (n <= 0) {
            if (n == 0) serverLogf("HttpMessage.readDataSaveToFile: readFromClient returned 0 bytes");
            ok = false;
            break;
        }
        ok = writer.writeBytesFrom(buffer_, n) >= 0;
    }
    if (ok) serverLogf("  all content read ***");
    // Without its delimiter the part is cut short, whatever the count says.
    if (ok && !writer.finished()) {
        serverLogf("readDataSaveToFile: no closing boundary");
        ok = false;
    }
    serverLogf("readDataSaveToFile: returning %s", ok ? "YES" : "NO");
    return ok;
}

// Prepares request text for the log: "/up?token=abc&x=1" becomes "/up?token=hidden&x=1", and a
// cookie line keeps only its name.
QByteArray HttpMessage::withoutSecrets(const QByteArray& text) {
    static const QRegularExpression token(QStringLiteral("([?&]token=)[^&\\s]*"));
    static const QRegularExpression cookie(QStringLiteral("(^|\\n)(cookie:)[^\\r\\n]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Latin-1 turns each byte into one character, so the escapes below stand for single bytes: a
    // UTF-8 é appears as \xC3\xA9. A zero byte is escaped too and cannot cut the text short when
    // it is printed with %s.
    QString t = QString::fromLatin1(text);
    t.replace(token, QStringLiteral("\\1hidden"));
    t.replace(cookie, QStringLiteral("\\1\\2 hidden"));
    QByteArray out;
    out.reserve(t.size());
    for (const QChar ch : t) {
        const ushort c = ch.unicode();
        if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n')
            out += char(c);
        else
            out += "\\x" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

void HttpMessage::logBuffer() const {
    // Shows the latest read only, which may be a fragment of the request; logNextNChars shows the
    // bytes still waiting to be parsed.
    const QByteArray text = withoutSecrets(QByteArray(buffer_, std::max(nbytes_, 0)));
    std::fprintf(stderr, "buffer:\n%s:buffer\n", text.constData());
}

void HttpMessage::logNextNChars(int n) const {
    const QByteArray text = withoutSecrets(pending_.left(std::max(n, 0)));
    serverLogf("nextNChars:%d = '%s'", n, text.constData());
}
