#include "link/servers/MiniServer.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include "platform/FileNames.h"
#include "link/servers/HttpMessage.h"
#include "platform/Dispatch.h"
#include "link/servers/ServerLog.h"
#include "platform/Log.h"
#include "platform/LogThrottle.h"
#include "platform/files/AtomicFile.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/NotificationCenter.h"
#include "storage/documents/FileInformation.h"
#include "storage/files/DropBoxHelper.h"
#include "platform/files/FolderEntries.h"

namespace {

// The access token is a secret: request lines are logged and shown with its value hidden.
QString withoutToken(const QString& requestLine) {
    static const QRegularExpression token(QStringLiteral("([?&]token=)[^&\\s]*"));
    return QString(requestLine).replace(token, QStringLiteral("\\1hidden"));
}

QString htmlEscape(const QString& s) { return s.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;")); }

// Each segment percent-encoded, so that "#", "?" and "%" in a name survive a click.
QString encodePath(const QString& decoded) {
    QStringList out;
    for (const QString& seg : decoded.split(QLatin1Char('/'))) out << QString::fromLatin1(QUrl::toPercentEncoding(seg));
    return out.join(QLatin1Char('/'));
}

QString realPath(const QString& path) {
    char buf[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buf)) return {};
    return QFile::decodeName(buf);
}

bool isInside(const QString& path, const QString& root) {
    return path == root || path.startsWith(root.endsWith('/') ? root : root + QLatin1Char('/'));
}

sigset_t sigpipeSet() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    return pipe;
}

// sendfile() has no MSG_NOSIGNAL: a reader that goes away mid-download raises SIGPIPE, which
// would end the program. Blocked on every server thread, it stays pending on the writing
// thread only and is taken back after the failed write.
void blockSigpipe() {
    const sigset_t pipe = sigpipeSet();
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

bool equalsConstantTime(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty()) return false;
    unsigned char d = 0;
    for (qsizetype i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

}  // namespace

quint16 MiniServer::defaultPort() {
    bool ok = false;
    const uint p = qEnvironmentVariable("QUORVEX_FILE_SERVER_PORT").toUInt(&ok);
    return ok && p <= 65535 ? quint16(p) : kDefaultPort;
}

MiniServer::MiniServer(MiniServerObserver* observer)
    : observer_(observer), docRoot_(DropBoxHelper::documentsDirectory()), requestedPort_(defaultPort()) {}

MiniServer::~MiniServer() {
    stop();
    life_.reset();
}

QString MiniServer::getHostnameURL() const {
    std::lock_guard<std::mutex> l(addressMutex_);
    return urlHost_;
}
QString MiniServer::getIPAddressURL() const {
    std::lock_guard<std::mutex> l(addressMutex_);
    return urlIPAddress_;
}
QString MiniServer::accessToken() const {
    std::lock_guard<std::mutex> l(addressMutex_);
    return token_;
}
QString MiniServer::shareURL() const {
    std::lock_guard<std::mutex> l(addressMutex_);
    return urlIPAddress_.isEmpty() ? QString() : urlIPAddress_ + QStringLiteral("/?token=") + token_;
}

void MiniServer::start() {
    if (threadRunning_.load()) return;
    if (thread_.joinable()) thread_.join();  // a thread that ended by itself (failed start)
    stopping_ = false;
    canonicalRoot_ = realPath(docRoot_);
    {
        std::lock_guard<std::mutex> l(addressMutex_);
        QByteArray bytes(16, '\0');
        QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                             reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
        token_ = QString::fromLatin1(bytes.toHex());
        tokenBytes_ = token_.toLatin1();
        urlIPAddress_.clear();
        urlHost_.clear();
    }
    // A server that ended by itself (accept failed) left its socket open.
    const int old = serverSocket_.exchange(-2);
    if (old >= 0) ::close(old);
    threadRunning_ = true;
    thread_ = std::thread([this] { runInBackground(); });
}

void MiniServer::stop() {
    platform::logf("MiniServer.stop: serverSocket = %d", serverSocket_.load());
    {
        // Under the lock: a connection thread takes a socket only while not stopping, so
        // every socket being served is shut here and its request ends at its next read or write.
        std::lock_guard<std::mutex> l(connectionsMutex_);
        stopping_ = true;
        for (const int c : active_) ::shutdown(c, SHUT_RDWR);
    }
    connectionWaiting_.notify_all();
    queueRoom_.notify_all();
    // close() does not wake a blocked accept() on Linux; shutdown() does.
    const int s = serverSocket_.load();
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    const int left = serverSocket_.exchange(-2);
    if (left >= 0 && ::close(left) != 0) platform::logf("close serverSocket: %s", std::strerror(errno));
}

bool MiniServer::initializeServerSocket(QString* error) {
    const auto fail = [&](const char* step) {
        *error = QString::fromLatin1(step);
        if (errno) *error += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        const int s = serverSocket_.exchange(-2);
        if (s >= 0) ::close(s);
        return false;
    };
    errno = 0;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return fail("socket");
    serverSocket_ = s;
    const int on = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        platform::logf("setsockopt serverSocket SO_REUSEADDR: %s", std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(requestedPort_);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
    // Browsers open several connections at once; a short queue drops them into SYN retries.
    if (::listen(s, SOMAXCONN) != 0) return fail("listen");
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    boundPort_ = ntohs(addr.sin_port);
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return fail("gethostname");
    const QString hostname = QString::fromLocal8Bit(host);
    const QString ip = addressProvider_ ? addressProvider_() : platform::preferredIPv4Address();
    if (ip.isEmpty()) {
        errno = 0;
        return fail("IP address not found");
    }
    platform::logf("ipAddress = %s", qPrintable(ip));
    std::lock_guard<std::mutex> l(addressMutex_);
    hostname_ = hostname;
    urlHost_ = QStringLiteral("http://%1%2:%3")
                   .arg(hostname, hostname.endsWith(QLatin1String(".local")) ? QString() : QStringLiteral(".local"),
                        QString::number(boundPort_.load()));
    urlIPAddress_ = QStringLiteral("http://%1:%2").arg(ip).arg(boundPort_.load());
    platform::logf("urlIPAddress = %s", qPrintable(urlIPAddress_));
    return true;
}

void MiniServer::runInBackground() {
    pthread_setname_np(pthread_self(), "miniserverThrea");  // "miniserverThread", cut to the limit
    blockSigpipe();
    notifyStatusUpdated(QStringLiteral("server starting..."));
    QString error;
    if (!initializeServerSocket(&error)) {
        notifyStatusUpdated(QStringLiteral("Error: %1").arg(error));
        state_ = kStateStopped;
        notifyStateChanged(kStateStopped);
        threadRunning_ = false;
        return;
    }
    state_ = kStateRunning;
    notifyStateChanged(kStateRunning);
    ServerLog::setCurrent(&log_);
    platform::LogThrottle refusals;
    std::vector<std::thread> pool;
    pool.reserve(kConnectionThreads);
    for (int i = 0; i < kConnectionThreads; ++i) pool.emplace_back([this] { serveConnections(); });
    for (;;) {
        {
            // A full queue leaves further connections in the listen backlog.
            std::unique_lock<std::mutex> l(connectionsMutex_);
            queueRoom_.wait(l, [this] { return stopping_.load() || int(queued_.size()) < kQueuedConnections; });
            if (stopping_.load()) break;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const int c = ::accept4(serverSocket_.load(), reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            platform::logf("accept: %s", std::strerror(errno));
            break;
        }
        const QByteArray peer(reinterpret_cast<const char*>(&from.sin_addr), sizeof from.sin_addr);
        {
            std::lock_guard<std::mutex> l(connectionsMutex_);
            if (stopping_.load()) {
                ::close(c);
                break;
            }
            int& open = openByPeer_[peer];
            if (open >= kOpenPerAddress) {
                // One address holding this many is not a browser: no thread, no queue place.
                if (refusals.allow()) serverLogf("file server: too many connections from one address, closed");
                ::close(c);
                continue;
            }
            ++open;
            queued_.push_back(Connection{c, peer});
            othersWaiting_ = true;
        }
        // One more connection wants one thread; a thread that takes it wakes the next one when
        // more can go (serveConnections), so no wake-up of every idle thread per request. The
        // lock is free by then, so the thread woken does not block on it at once.
        connectionWaiting_.notify_one();
    }
    {
        std::lock_guard<std::mutex> l(connectionsMutex_);
        stopping_ = true;  // also when accept failed by itself
        for (const int c : active_) ::shutdown(c, SHUT_RDWR);
    }
    connectionWaiting_.notify_all();
    for (std::thread& t : pool) t.join();
    // Accepted and never served.
    for (const Connection& c : queued_) ::close(c.fd);
    queued_.clear();
    othersWaiting_ = false;
    ServerLog::setCurrent(nullptr);
    activeByPeer_.clear();
    openByPeer_.clear();
    notifyStatusUpdated(QStringLiteral("server stopped"));
    state_ = kStateStopped;
    notifyStateChanged(kStateStopped);
    threadRunning_ = false;
}

void MiniServer::serveConnections() {
    pthread_setname_np(pthread_self(), "miniserverConn");
    blockSigpipe();
    ServerLog::setCurrent(&log_);
    for (;;) {
        Connection c;
        bool passOn = false;
        {
            std::unique_lock<std::mutex> l(connectionsMutex_);
            connectionWaiting_.wait(l, [this] { return stopping_.load() || nextServable() != queued_.end(); });
            if (stopping_.load()) return;
            const auto it = nextServable();
            c = *it;
            queued_.erase(it);
            othersWaiting_ = !queued_.empty();
            active_.push_back(c.fd);
            ++activeByPeer_[c.peer];
            // Passed on: another waiting connection that may go now gets a thread of its own.
            passOn = nextServable() != queued_.end();
        }
        if (passOn) connectionWaiting_.notify_one();
        queueRoom_.notify_one();
        // Writes time out in short slices, so that a reader that takes nothing is dropped at
        // the deadline that holds at that moment (stalled).
        const double idle = std::min(sendIdleSeconds_.load(), 0.25);
        timeval t{time_t(idle), suseconds_t((idle - double(time_t(idle))) * 1e6)};
        ::setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
        Exchange x{c.fd};
        processRequest(x);
        {
            // Out of the set before the descriptor number can be reused.
            std::lock_guard<std::mutex> l(connectionsMutex_);
            active_.erase(std::find(active_.begin(), active_.end(), c.fd));
            if (--activeByPeer_[c.peer] == 0) activeByPeer_.erase(c.peer);
            if (--openByPeer_[c.peer] == 0) openByPeer_.erase(c.peer);
        }
        // A connection of this peer held back may go now: this thread looks first, as it
        // waits again, and passes on what it leaves.
        if (::close(c.fd) != 0) serverLogf("close clientSocket: %s", std::strerror(errno));
    }
}

std::deque<MiniServer::Connection>::iterator MiniServer::nextServable() {
    // The threads not serving, this one among them.
    const int free = kConnectionThreads - int(active_.size());
    auto best = queued_.end();
    int bestActive = kActivePerAddress;
    for (auto c = queued_.begin(); c != queued_.end(); ++c) {
        const auto it = activeByPeer_.find(c->peer);
        const int active = it == activeByPeer_.end() ? 0 : it->second;
        // An address being served already leaves the last free threads to one that is not.
        if (active >= kActivePerAddress || (active > 0 && free <= kFreeThreads)) continue;
        if (active < bestActive) {
            best = c;
            bestActive = active;
            if (active == 0) break;
        }
    }
    return best;
}

int MiniServer::activeConnections() {
    std::lock_guard<std::mutex> l(connectionsMutex_);
    return int(active_.size());
}

bool MiniServer::stalled(std::chrono::steady_clock::time_point lastProgress) const {
    const double limit = othersWaiting_.load() ? std::min(kBusyIdleSeconds, sendIdleSeconds_.load())
                                               : sendIdleSeconds_.load();
    return std::chrono::steady_clock::now() - lastProgress > std::chrono::duration<double>(limit);
}

bool MiniServer::sendAll(int client, const QByteArray& bytes, int flags) {
    const char* p = bytes.constData();
    qsizetype n = bytes.size();
    auto progress = std::chrono::steady_clock::now();
    while (n > 0) {
        // No SIGPIPE from a peer that went away: the write fails and is logged.
        const ssize_t w = ::send(client, p, size_t(n), MSG_NOSIGNAL | flags);
        if (w < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && !stalled(progress)) continue;
            serverLogf("write to clientSocket: %s", std::strerror(errno));
            return false;
        }
        p += w;
        n -= w;
        progress = std::chrono::steady_clock::now();
    }
    return true;
}

QByteArray MiniServer::cookieHeader(const Exchange& x) const {
    if (!x.setCookie) return {};
    return QByteArray("Set-Cookie: ") + kTokenCookie + "=" + tokenBytes_ + "; Path=/; HttpOnly; SameSite=Strict\r\n";
}

bool MiniServer::allowed(const HttpMessage& m, bool tokenInQuery) const {
    // The token, from the URL or the cookie.
    bool tokenOk = tokenInQuery;
    for (const QByteArray& part : m.cookie().split(';')) {
        const QByteArray kv = part.trimmed();
        if (kv.startsWith(QByteArray(kTokenCookie) + "=") &&
            equalsConstantTime(kv.mid(qsizetype(std::strlen(kTokenCookie)) + 1), tokenBytes_))
            tokenOk = true;
    }
    if (!tokenOk) return false;
    // Host names this machine (a name of ours or an address), so a rebound name cannot read.
    const auto hostOk = [this](QByteArray h) {
        if (h.isEmpty()) return true;
        if (h.startsWith('[')) {
            const qsizetype close = h.indexOf(']');
            return close > 0 && !QHostAddress(QString::fromLatin1(h.mid(1, close - 1))).isNull();
        }
        const qsizetype colon = h.lastIndexOf(':');
        if (colon >= 0) h = h.left(colon);
        const QString name = QString::fromLatin1(h).toLower();
        if (!QHostAddress(name).isNull()) return true;
        const QString own = hostname_.toLower();
        return name == QLatin1String("localhost") || name == own || name == own + QLatin1String(".local") ||
               (own.endsWith(QLatin1String(".local")) && name + QLatin1String(".local") == own);
    };
    if (!hostOk(m.host())) return false;
    if (m.requestMethod() == QLatin1String("POST") && m.hasOrigin()) {
        const QByteArray o = m.origin();
        if (!o.startsWith("http://") || !hostOk(o.mid(7))) return false;
    }
    return true;
}

void MiniServer::processRequest(Exchange& x) {
    const int client = x.client;
    serverLogf("processRequest: entered");
    HttpMessage m(client);
    bool parsed = m.readRequestHead();
    const QString shownLine = withoutToken(m.requestLine());
    serverLogf("  requestLine = '%s' len=%d", qPrintable(shownLine), int(m.requestLine().size()));
    notifyStatusUpdated(shownLine);
    QByteArray path = m.requestURL();
    bool tokenInQuery = false;
    if (parsed) {
        const qsizetype q = path.indexOf('?');
        if (q >= 0) {
            for (const QByteArray& kv : path.mid(q + 1).split('&'))
                if (kv.startsWith("token=") && equalsConstantTime(kv.mid(6), tokenBytes_)) tokenInQuery = true;
            path = path.left(q);
        }
        if (!path.startsWith('/')) {
            m.setStatus(400, "Bad Request");
            parsed = false;
        } else if (!allowed(m, tokenInQuery)) {
            m.setStatus(403, "Forbidden");
            parsed = false;
        }
    }
    x.setCookie = tokenInQuery;
    if (parsed) {
        if (m.requestMethod() == QLatin1String("GET")) {
            processGet(m, path, x);
        } else {
            processPost(m, path);
            if (m.statusCode() == 200) {
                QString decoded;
                computeValidFullPath(path, &decoded);
                sendRedirect(encodePath(decoded).toLatin1(), x);
            }
        }
    }
    if (m.statusCode() != 200) {
        sendError(m.statusCode(), m.reasonPhrase(), client);
        // A refused upload may still be sending: read a little of it so the client sees the
        // answer rather than a reset.
        ::shutdown(client, SHUT_WR);
        char sink[4096];
        for (int i = 0; i < 64; ++i) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0 || ::read(client, sink, sizeof sink) <= 0) break;
        }
    }
    notifyStatusUpdated(QString::number(m.statusCode()) + QLatin1Char(' ') + QLatin1String(m.reasonPhrase()));
    serverLogf("processRequest: returning: %d %s", m.statusCode(), m.reasonPhrase());
}

QString MiniServer::computeValidFullPath(const QByteArray& path, QString* decoded) const {
    const QByteArray bytes = QByteArray::fromPercentEncoding(path);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) return {};
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return {};
    if (text.contains(QLatin1String("../")) || text.split(QLatin1Char('/')).contains(QLatin1String(".."))) {
        serverLogf("computeValidFullPath: illegal characters \"../\" found in path");
        return {};
    }
    if (decoded) *decoded = text.size() > 1 && text.endsWith('/') ? text.chopped(1) : text;
    if (canonicalRoot_.isEmpty()) return {};
    // Links are followed, but the place they lead to must still be inside the root.
    const QString full = realPath(docRoot_ + text);
    if (full.isEmpty() || !isInside(full, canonicalRoot_)) return {};
    return full;
}

void MiniServer::processGet(HttpMessage& m, const QByteArray& path, const Exchange& x) {
    serverLogf("processGet: %s", path.constData());
    QString decoded;
    const QString full = computeValidFullPath(path, &decoded);
    const QFileInfo info(full);
    if (full.isEmpty() || !info.isReadable() || (!info.isDir() && !info.isFile()) ||
        platform::AtomicFile::isTemporaryName(info.fileName())) {
        m.setStatus(404, "Not Found");
        return;
    }
    if (info.isDir())
        sendDirectoryIndex(full, decoded, x);
    else
        sendFile(full, computeContentType(decoded), x);
}

QString MiniServer::computeContentType(const QString& path) {
    static const QHash<QString, QString> types = {
        {"html", "text/html; charset=UTF-8"},
        {"txt", "text/plain; charset=UTF-8"},
        {"csv", "text/csv; charset=UTF-8"},
        {"wav", "audio/x-wav"},
        {"caf", "audio/x-caf"},
        {"zip", "application/zip"},
        {"png", "image/png"},
        {"xls", "application/vnd.ms-excel"},
        {"bin", "application/octet-stream"},
        {"tsv", "text/tab-separated-values"},
    };
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString type = dot < 0 ? QString() : types.value(name.mid(dot + 1));
    const QString result = type.isEmpty() ? QStringLiteral("application/octet-stream") : type;
    serverLogf("computeContentType: returning '%s'", qPrintable(result));
    return result;
}

void MiniServer::sendFile(const QString& path, const QString& contentType, const Exchange& x) {
    const int client = x.client;
    serverLogf("sendFile: %s", qPrintable(path));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        serverLogf("open server file: %s", std::strerror(errno));
        if (fd >= 0) ::close(fd);
        sendError(404, "Not Found", client);
        return;
    }
    QByteArray head = "HTTP/1.0 200 OK\r\nConnection: close\r\n" + cookieHeader(x);
    head += "Content-Length: " + QByteArray::number(qulonglong(st.st_size)) + "\r\n";
    head += "Pragma: no-cache\r\nCache-control: no-cache, no-store\r\n";
    head += "Content-Type: " + contentType.toUtf8() + "\r\n";
    // An uploaded page must not run as ours, nor be read as something else.
    head += "X-Content-Type-Options: nosniff\r\n";
    if (contentType.startsWith(QLatin1String("text/html"))) head += "Content-Security-Policy: sandbox\r\n";
    head += "\r\n";
    // Head and body leave together: the head is held back (MSG_MORE) until the body's first
    // bytes join it, so a small file goes in one segment and the body does not wait for the
    // head's ACK; the body's last write pushes all out.
    if (sendAll(client, head, st.st_size > 0 ? MSG_MORE : 0)) {
        // Each write is bounded by the socket's send time-out; the whole body by a floor rate.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration<double>(sendIdleSeconds_.load() +
                                                            double(st.st_size) / kSendFloorBytesPerSecond);
        off_t offset = 0;
        auto progress = std::chrono::steady_clock::now();
        while (offset < st.st_size) {
            if (std::chrono::steady_clock::now() > deadline) {
                serverLogf("write to clientSocket: the reader is too slow, dropped");
                break;
            }
            // Each call is bounded by the send time-out whatever its length: 8 MB pieces keep a
            // large file to a few calls, and the deadline is still checked between them.
            const ssize_t n = ::sendfile(client, fd, &offset,
                                         size_t(std::min<off_t>(st.st_size - offset, off_t(kSendPiece))));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !stalled(progress)) continue;
            if (n > 0) {
                progress = std::chrono::steady_clock::now();
                continue;
            }
            if (n <= 0) {
                serverLogf("write to clientSocket: %s", std::strerror(errno));
                if (errno == EPIPE) {
                    const sigset_t pipe = sigpipeSet();
                    const timespec none{0, 0};
                    sigtimedwait(&pipe, nullptr, &none);
                }
                break;
            }
        }
    }
    if (::close(fd) != 0) serverLogf("close server file: %s", std::strerror(errno));
}

QStringList MiniServer::getDocumentsInDirectory(const QString& path, qsizetype count,
                                                const std::function<void(QStringList)>& firstNames) {
    const QDir dir(path);
    if (!dir.exists()) {
        serverLogf("NSFileManager contentsOfDirectoryAtPath failed: error = %s", qPrintable(path));
        return {};
    }
    // A save or upload under way is no document yet (its name starts with a dot).
    return platform::sortedFolderEntriesIgnoringCase(
        path, [](QStringView n) { return !n.startsWith(u'.') || !platform::AtomicFile::isTemporaryName(n.toString()); },
        count, firstNames);
}

void MiniServer::sendDirectoryIndex(const QString& folder, const QString& decodedPath, const Exchange& x) {
    const QString title = htmlEscape(QStringLiteral("Documents on ") + hostname_);
    const QString shownPath = decodedPath.isEmpty() ? QStringLiteral("/") : decodedPath;
    const QString action = htmlEscape(encodePath(shownPath));
    const bool atRoot = shownPath == QLatin1String("/");
    QString page;
    page += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n";
    page += "<html>\n<head>\n";
    page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n";
    page += "<title>" + title + "</title>\n";
    page +=
        "<style type=\"text/css\">body{font-family:Verdanna,Helvetica,sans-serif;margin:1em} "
        "td{padding:2px 1.4em 0 0}</style>\n";
    page += "</head>\n<body>\n<h4>" + title + "</h4>\n";
    page += "<div style=\"background-color:lightgrey; padding:0px 6px 4px 6px; font-size:0.8em\">\n";
    page +=
        "<p style=\"padding-top:6px\"><b>Upload</b>: <i>To upload a file, choose a file, then click Send.</i></p>\n";
    page += "<form enctype=\"multipart/form-data\" method=\"post\" action=\"" + action + "\">\n";
    page += "<input type=\"file\" name=\"filename-field\" size=\"40\">\n<br>\n";
    page += "<input type=\"submit\" value=\"Send\">\n</form>\n</div>\n";
    page += "<p>Files in Directory: " + htmlEscape(shownPath) + "</p>\n";
    // A link's row would show the size and date of what it names, which may lie outside the
    // documents: links are left out of the index.
    QStringList names = getDocumentsInDirectory(folder);
    names.removeIf([&](const QString& name) { return QFileInfo(folder + "/" + name).isSymLink(); });
    if (names.isEmpty()) {
        page += "<p><i>There are no files in this directory.</i></p>\n";
    } else {
        page += "<table border='0' cellpadding='0' cellspacing='0'>\n";
        for (const QString& name : names) {
            const QString link = htmlEscape(atRoot ? QString::fromLatin1(QUrl::toPercentEncoding(name))
                                                   : encodePath(shownPath) + "/" + QUrl::toPercentEncoding(name));
            const QFileInfo info(folder + "/" + name);
            // Plain concatenation: a link holds "%" escapes that arg() would take for markers.
            const QString cell = "<tr><td><a href='" + link + "'>" + htmlEscape(name) + "</a></td>";
            if (info.isDir()) {
                page += cell + "<td align='right'>directory</td><td align='right'>&nbsp;</td></tr>\n";
            } else {
                page += cell + "<td align='right'>" +
                        htmlEscape(FileInformation::dateInShortFormat(info.lastModified())) +
                        "</td><td align='right'>" + QString::number(info.size()) + " bytes</td></tr>\n";
            }
        }
        page += "</table>\n";
    }
    page += "</body>\n</html>\n";
    QByteArray out = "HTTP/1.0 200 OK\r\nConnection: close\r\n" + cookieHeader(x);
    out += "Pragma: no-cache\r\nCache-control: no-cache, no-store\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n";
    out += page.toUtf8();
    sendAll(x.client, out);
}

void MiniServer::processPost(HttpMessage& m, const QByteArray& path) {
    serverLogf("processPost: %s", path.constData());
    const auto result = [&](int code, const char* phrase) {
        m.setStatus(code, phrase);
        serverLogf("processPost: returning: %d %s", code, phrase);
    };
    QString decoded;
    const QString folder = computeValidFullPath(path, &decoded);
    if (folder.isEmpty() && decoded.isEmpty()) return result(400, "Bad Request");
    // HTTP/1.0 asks for the length of a POST; without it a cut upload would look complete.
    if (!m.hasContentLength()) return result(400, "Bad Request");
    if (m.contentLength() > maxUploadBytes_) return result(413, "Upload failed, file too large");
    if (!m.parseUploadFormHeaders()) {
        if (m.contentDisposition().contains(QLatin1String("filename=\"\"")))
            return result(403, "Upload failed, no filename");
        return result(400, "Bad Request");
    }
    serverLogf("  inputFilename = '%s'", qPrintable(m.inputFilename()));
    if (m.inputFilenameNotUtf8()) return result(403, "Upload failed, invalid filename");
    if (m.inputFilename().isEmpty()) return result(403, "Upload failed, no filename");
    const QString name = FileNames::bareName(m.inputFilename());
    if (name.isEmpty()) return result(403, "Upload failed, invalid filename");
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return result(501, "Upload failed, error creating file");
    const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0) {
        m.setStatus(403, "Upload failed, file already exists");
        return;
    }
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 &&
        uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize) < m.contentLength())
        return result(507, "Upload failed, not enough space on device");
    // Into a hidden temporary beside the target (owner-only when private files are on); the
    // file appears under its name only when it is complete, and never over one that appeared
    // meanwhile. A kill leaves only the temporary, which the start-up sweep removes. The
    // folder was checked to lie inside the server's own root above.
    platform::AtomicFile file(QFile::decodeName(target), platform::AtomicFile::Confinement::None);
    if (!file.open()) {
        serverLogf("MiniServer.processPost: open: %s", qPrintable(file.errorString()));
        return result(501, "Upload failed, error creating file");
    }
    if (!m.readDataSaveToFile(file)) {
        serverLogf("processPost: deleting upload file  ***");
        file.cancel();
        return result(file.errorNumber() == ENOSPC ? 507 : 501, file.errorNumber() == ENOSPC
                                                                    ? "Upload failed, not enough space on device"
                                                                    : "Upload failed, error writing file on device");
    }
    if (!file.commit(platform::AtomicFile::Replace::No)) {
        serverLogf("MiniServer.processPost: %s", qPrintable(file.errorString()));
        if (file.errorNumber() == EEXIST) {
            m.setStatus(403, "Upload failed, file already exists");
            return;
        }
        return result(file.errorNumber() == ENOSPC ? 507 : 501, file.errorNumber() == ENOSPC
                                                                    ? "Upload failed, not enough space on device"
                                                                    : "Upload failed, error closing file");
    }
    std::weak_ptr<Life> alive = life_;
    MiniServer* self = this;
    platform::runOnMain([alive, self] {
        if (alive.lock()) platform::NotificationCenter::defaultCenter().post(kFileUploadedNotification, self);
    });
    serverLogf("processPost: returning: %d %s", 200, "OK");
}

void MiniServer::sendRedirect(const QByteArray& location, const Exchange& x) {
    sendAll(x.client, "HTTP/1.0 302 Moved Temporarily\r\nConnection: close\r\n" + cookieHeader(x) +
                          "Location: " + location + "\r\n\r\n");
}

void MiniServer::sendError(int code, const char* phrase, int client) {
    const QByteArray status = QByteArray::number(code) + " " + phrase;
    sendAll(client,
            "HTTP/1.0 " + status + "\r\nConnection: close\r\nContent-type: text/plain; charset=UTF-8\r\n\r\n" + status);
}

void MiniServer::notifyStateChanged(int state) { notify({state, {}}); }

void MiniServer::notifyStatusUpdated(const QString& status) { notify({-1, status}); }

void MiniServer::notify(Note note) {
    bool first;
    {
        std::lock_guard<std::mutex> l(notesMutex_);
        first = notes_.empty();
        notes_.push_back(std::move(note));
    }
    if (!first) return;  // a delivery is on its way and takes this one too
    // The delivery waits a moment, so that under load the lines of many requests reach the
    // main thread in one call rather than one wake-up of it per request.
    std::weak_ptr<Life> alive = life_;
    platform::runOnMain([alive, this] {
        if (!alive.lock()) return;
        platform::afterDelay(kNoteDelaySeconds, [alive, this] {
            if (alive.lock()) deliverNotes();
        });
    });
}

void MiniServer::deliverNotes() {
    std::vector<Note> notes;
    {
        std::lock_guard<std::mutex> l(notesMutex_);
        notes.swap(notes_);
    }
    const std::weak_ptr<Life> alive = life_;
    for (const Note& n : notes) {
        if (alive.expired() || !observer_) return;  // an observer's call may end the server
        if (n.state >= 0)
            observer_->miniServerStateChanged(n.state);
        else
            observer_->miniServerStatusUpdated(n.status);
    }
}

bool MiniServer::isReachableByWiFi(const QString& dottedAddress) {
    in_addr a{};
    if (::inet_aton(dottedAddress.toLatin1().constData(), &a) == 0) {
        platform::logf("isReachableByWiFi: inet_aton failed");
        return false;
    }
    for (const platform::InterfaceInfo& i : platform::systemInterfaces())
        if (i.kind == platform::InterfaceKind::WiFi && i.up && i.running && !i.ipv4Addresses.empty()) return true;
    return false;
}

bool MiniServer::isWiFiAvailable() {
    for (const char* a : {"0.0.0.0", "192.168.0.0", "169.254.0.0"})
        if (isReachableByWiFi(QString::fromLatin1(a))) return true;
    return false;
}
