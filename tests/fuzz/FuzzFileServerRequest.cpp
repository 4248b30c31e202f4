// The file server's request reader on any bytes from a peer: the head and the upload's part
// headers are read within their bounds, the status is one of the reader's, and the upload's
// name is one component; nothing reads past a buffer.
#include <sys/socket.h>
#include <unistd.h>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "link/servers/HttpMessage.h"

static int fuzzFileServerRequest(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;  // the socket pair takes it in one write
    fuzz::dataFolder();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    if (size > 0 && ::write(fds[1], data, size) != ssize_t(size)) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    ::close(fds[1]);  // the peer is done: every read ends at once
    HttpMessage m(fds[0]);
    double now = 0;
    m.setClock([&now] { return now; });
    m.setSleeper([&now](int) { now += 1; });
    if (m.readRequestHead() && m.requestMethod() == QLatin1String("POST") && m.parseUploadFormHeaders()) {
        FUZZ_CHECK(!m.inputFilename().contains(QLatin1Char('/')) && !m.inputFilename().contains(QLatin1Char('\\')));
        FUZZ_CHECK(!m.boundary().isEmpty());
    }
    const int s = m.statusCode();
    FUZZ_CHECK(s == 200 || s == 400 || s == 501);
    FUZZ_CHECK(m.contentBytesRead() <= uint64_t(size));
    ::close(fds[0]);
    return 0;
}

QUORVEX_FUZZ_ENTRY(fileServerRequest, fuzzFileServerRequest)
