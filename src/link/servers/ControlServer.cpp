/*
 * Binds one UDP socket, takes datagrams off it when the event loop reports them, and either hands
 * the comma-separated fields to a delegate or schedules a delayed "OK". Control runs from the
 * notifier through readPendingDatagrams, admit and handleDatagram; a delayed reply comes back
 * through requestOKMessage and sendDatagram. The rate buckets, the table of pending replies and
 * the last sender are the state these steps share. The constructor already starts the server, so a
 * caller checks isRunning() straight after making one. IPv4 peers may appear in IPv4-mapped IPv6
 * form, and the address helpers treat both forms as one host.
 */
#include "link/servers/ControlServer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QHostInfo>
#include <QSocketNotifier>
#include <QStringDecoder>

#include "platform/Log.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/ui/ViewController.h"

namespace {

// Not owned by a smart pointer: setControlServerEnabled creates and deletes the object, and the
// destructor clears the pointer if it still names the dying server.
ControlServer* instance = nullptr;

QString describe(const QHostAddress& a) {
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : a.toString();
}

}  // namespace

quint16 ControlServer::defaultPort() {
    bool ok = false;
    const uint p = qEnvironmentVariable("QUORVEX_CONTROL_PORT").toUInt(&ok);
    // Text that is not a number, or a number above 65535, falls back to the default; 0 is accepted
    // and lets the system choose a port.
    return ok && p <= 65535 ? quint16(p) : kDefaultPort;
}

ControlServer::ControlServer(quint16 port, QObject* parent) : QObject(parent), requestedPort_(port) {
    // The clock must run before the socket is bound, because admit reads it for each datagram.
    // Both shared buckets start full (256 and 64 tokens), otherwise the first datagrams after a
    // start would be measured against empty buckets.
    clock_.start();
    allSources_.tokens = 4 * kBurstDatagrams;
    newcomers_.tokens = kBurstDatagrams;
    startControlServer();
}

ControlServer::~ControlServer() {
    // closeSocket is called again after a stop, which is harmless since it leaves fd_ at -1 and
    // the notifier null.
    if (running_) stopControlServer();
    closeSocket();
    if (instance == this) instance = nullptr;
}

namespace {

// A UDP socket on every address, IPv6 and IPv4 together where the system has IPv6; exclusive,
// so that a second server on the port fails to bind rather than hearing nothing. The port
// bound, or 0 with the error.
int bindUdp(quint16 port, quint16* bound, QString* error) {
    // IPv4 is tried only when no IPv6 socket can be made. An IPv6 socket that fails to bind is
    // reported as an error, not retried over IPv4.
    int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int rc = -1;
    if (fd >= 0) {
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(port);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            a.sin_port = htons(port);
            rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    if (fd < 0 || rc != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        // Closed only after the error text has been taken, because close may overwrite errno.
        if (fd >= 0) ::close(fd);
        return -1;
    }
    // The system is asked for the port since a request for port 0 is answered with one of its own
    // choosing.
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len);
    *bound = s.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
    return fd;
}

QHostAddress addressOf(const sockaddr_storage& s, quint16* port) {
    if (s.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&s);
        *port = ntohs(a->sin6_port);
        // On an IPv6 socket an IPv4 sender arrives as ::ffff:a.b.c.d and is passed on in that
        // form; describe, admit and sendDatagram convert it where they need to.
        return QHostAddress(a->sin6_addr.s6_addr);
    }
    const auto* a = reinterpret_cast<const sockaddr_in*>(&s);
    *port = ntohs(a->sin_port);
    // QHostAddress takes an IPv4 number in host byte order, hence the ntohl; the IPv6 bytes above
    // are used as they are.
    return QHostAddress(ntohl(a->sin_addr.s_addr));
}

}  // namespace

bool ControlServer::startControlServer() {
    if (running_) return true;
    QString why;
    // The requested port is kept apart from the bound one, so a restart asks for the original
    // again; after a request for 0 the new port may differ.
    fd_ = bindUdp(requestedPort_, &boundPort_, &why);
    if (fd_ < 0) {
        error_ = QStringLiteral("Error starting server (bind): %1").arg(why);
        platform::logf("%s", qPrintable(error_));
        return false;
    }
    notifier_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readPendingDatagrams(); });
    error_.clear();
    // Set before the log line below, because port() answers 0 while the server is not running.
    running_ = true;
    platform::logf("**>>Udp Echo server started on port %hu", port());
    platform::logf("%s: %s", qPrintable(host()), qPrintable(QHostInfo::localHostName()));
    return true;
}

void ControlServer::closeSocket() {
    // The notifier goes first: it must not go on watching a descriptor that is closed and whose
    // number the system may give to another file.
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    boundPort_ = 0;
}

void ControlServer::stopControlServer() {
    closeSocket();
    // The last sender and the rate buckets survive a stop; only the replies still waiting are
    // discarded.
    pending_.clear();  // the DelayedCalls cancel with their records
    platform::logf("**>>Stopped Udp Echo server");
    running_ = false;
}

quint16 ControlServer::port() const { return running_ ? boundPort_ : 0; }

QString ControlServer::host() const { return platform::preferredIPv4Address(); }

void ControlServer::setHostVC(platform::ViewController* vc) { hostVC_ = vc; }
platform::ViewController* ControlServer::hostVC() const { return hostVC_.data(); }

void ControlServer::setFromAddress(const QHostAddress& address, quint16 port) {
    fromAddress_ = address;
    fromPort_ = port;
}

void ControlServer::readPendingDatagrams() {
    // Everything queued is read, what is handled is the rate's business: a socket left full
    // would drop every newcomer's datagram. The notifier fires again while bytes remain, so a
    // flood is taken in turns and the window keeps being drawn meanwhile.
    static thread_local QByteArray buffer(int(kReceiveSize), Qt::Uninitialized);
    // fd_ is tested on every round because a delegate called from handleDatagram may stop the
    // server, which closes the socket in the middle of this loop.
    for (int n = 0; n < kDatagramsPerTurn && fd_ >= 0; ++n) {
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        // A datagram longer than the buffer is cut to its size and the remainder is lost, as
        // recvfrom does for UDP.
        const ssize_t got = ::recvfrom(fd_, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &len);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Empty; or an error report of a reply that did not arrive, which is only read off.
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            continue;
        }
        quint16 port = 0;
        const QHostAddress sender = addressOf(from, &port);
        // The byte array only points into the shared buffer, which the next recvfrom overwrites,
        // so handleDatagram must finish with the bytes or copy them before it returns.
        handleDatagram(QByteArray::fromRawData(buffer.constData(), qsizetype(got)), sender, port);
    }
}

// Refill is worked out from the time passed, so no timer is needed. With 10 tokens left, half a
// second at 32 per second gives 26, and this call takes one, leaving 25. A long pause gives no
// more than burst. A refused call still moves last forward but keeps the fraction it gained.
bool ControlServer::Bucket::take(double now, double burst, double rate) {
    tokens = std::min(burst, tokens + (now - last) * rate);
    last = now;
    if (tokens < 1) return false;
    tokens -= 1;
    return true;
}

bool ControlServer::admit(const QHostAddress& sender) {
    const double now = double(clock_.nsecsElapsed()) / 1e9;
    bool v4 = false;
    const quint32 ip4 = sender.toIPv4Address(&v4);
    const Q_IPV6ADDR ip6 = sender.toIPv6Address();
    // The key holds the raw address without the port, so changing ports earns no new allowance.
    // IPv4 keys are 4 bytes and IPv6 keys 16, so the two kinds cannot collide.
    const QByteArray key = v4 ? QByteArray(reinterpret_cast<const char*>(&ip4), sizeof ip4)
                              : QByteArray(reinterpret_cast<const char*>(ip6.c), sizeof ip6.c);
    auto it = sources_.find(key);
    if (it == sources_.end()) {
        if (int(sources_.size()) >= kMaxSources) {
            // Forget the addresses whose bucket has filled up again: they are as new. Still
            // full: the one heard from longest ago goes, so no crowd of addresses locks a new
            // one out.
            std::erase_if(sources_, [&](const auto& e) {
                // An emptied bucket is full again after two seconds (64 tokens at 32 per second),
                // so dropping such an entry loses nothing: a fresh one would start with the same
                // 64.
                return e.second.tokens + (now - e.second.last) * kDatagramsPerSecond >= kBurstDatagrams;
            });
            if (int(sources_.size()) >= kMaxSources)
                sources_.erase(std::min_element(sources_.begin(), sources_.end(), [](const auto& a, const auto& b) {
                    return a.second.last < b.second.last;
                }));
        }
        // A new address starts with a full bucket and therefore counts as quiet below.
        it = sources_.emplace(key, Bucket{kBurstDatagrams, now}).first;
    }
    // An address that has been quiet (its bucket full) may use a small allowance of its own
    // when the flood of others has taken everything the whole server handles.
    const bool quiet = it->second.tokens + (now - it->second.last) * kDatagramsPerSecond >= kBurstDatagrams;
    // Must come after quiet is worked out, since take spends a token and would make a full bucket
    // look used. A datagram refused here costs the shared buckets nothing, so one busy address
    // cannot drain them with what exceeds its own rate.
    if (!it->second.take(now, kBurstDatagrams, kDatagramsPerSecond)) return false;
    if (allSources_.take(now, 4 * kBurstDatagrams, 4 * kDatagramsPerSecond)) return true;
    return quiet && newcomers_.take(now, kBurstDatagrams, kDatagramsPerSecond);
}

QString ControlServer::loggedText(const QString& text) {
    QString out;
    for (const QChar c : text.left(kLoggedCharacters)) {
        const char16_t u = c.unicode();
        if (u == '\\')
            out += QLatin1String("\\\\");
        else if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > kLoggedCharacters) out += QStringLiteral("... (%1 characters)").arg(text.size());
    return out;
}

// Empty fields are kept, so "CMD,,5" still has three fields with the number in the third; an empty
// text gives one empty field.
QStringList ControlServer::cmdArrayForMessage(const QString& text) { return text.split(QLatin1Char(',')); }

std::optional<int64_t> ControlServer::secondsField(const QString& field) {
    // For example " 12abc" gives 12 and "-7" gives -7; what follows the digits is ignored. The
    // range of the result is left to the caller.
    const QByteArray bytes = field.toUtf8();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // from_chars takes no sign of its own here, so "+-5" and "--5" read no digits.
    uint64_t v = 0;
    const auto [rest, ec] = std::from_chars(p, end, v);
    if (ec == std::errc::invalid_argument) return int64_t(0);
    // A magnitude above INT64_MAX is refused for both signs, which also keeps the negation below
    // from overflowing.
    if (ec == std::errc::result_out_of_range || v > uint64_t(INT64_MAX)) return std::nullopt;
    (void)rest;
    return negative ? -int64_t(v) : int64_t(v);
}

void ControlServer::handleDatagram(const QByteArray& data, const QHostAddress& sender, quint16 senderPort) {
    if (!running_) return;
    // The rate is checked before decoding and logging, so a dropped datagram costs little.
    // dropped_ gathers until the throttle lets a line through, which reports the sum and sets it
    // back to 0.
    if (!admit(sender)) {
        ++dropped_;
        if (dropLog_.allow())
            platform::logf("control server: %lld datagrams dropped (rate limit)",
                           static_cast<long long>(std::exchange(dropped_, 0)));
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens when the result is turned into a QString, so hasError can be asked only
    // after this line. Being stateless, the decoder does not wait for more bytes: a character cut
    // off at the end makes the text invalid.
    const QString text = decoder.decode(data.left(kReceiveSize));
    if (decoder.hasError()) {
        platform::logf("Error converting received data into UTF-8 String");
        return;
    }
    platform::logf("**>>%s from %s", qPrintable(loggedText(text)), qPrintable(describe(sender)));
    // Set before the delegate is called, so that it can answer with sendControlResponse from
    // within controlCommandReceived. Any readable datagram moves it, even one with a single field
    // that is then ignored.
    setFromAddress(sender, senderPort);
    platform::logf("CMDS: len=%d", int(text.size()));
    const QStringList fields = cmdArrayForMessage(text);
    if (fields.size() < 2) return;
    if (fields[0] != QLatin1String("CMD")) {
        if (delegate_) delegate_->controlCommandReceived(fields);
        return;
    }
    if (fields.size() < 3) return;
    const std::optional<int64_t> n = secondsField(fields[2]);
    // "CMD,x,5" passes and is answered after 7 seconds; 0, negative numbers and anything above
    // 3600 are dropped without a reply.
    if (!n || *n < 1 || *n > kMaxDelaySeconds) return;
    // One reply pending per sender, a few per address (ports cost a sender nothing), and a
    // bound on all of them together.
    const auto sameAddress = [&](const auto& p) {
        return p->address.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4);
    };
    // The same address on another port is a different sender here, but counts towards the limit
    // per address below.
    const bool senderWaiting = std::any_of(pending_.begin(), pending_.end(),
                                           [&](const auto& p) { return sameAddress(p) && p->port == senderPort; });
    const auto ofAddress = std::count_if(pending_.begin(), pending_.end(), sameAddress);
    // In a full table an address that already holds a slot is refused, while one that holds none
    // goes on to the eviction below.
    if (senderWaiting || ofAddress >= kRepliesPerAddress ||
        (int(pending_.size()) >= kMaxPendingReplies && ofAddress > 0)) {
        platform::logf("dropped delayed OK for %s: a reply is already pending", qPrintable(describe(sender)));
        return;
    }
    if (int(pending_.size()) >= kMaxPendingReplies) {
        // A new address is never locked out by a table that others filled: it takes the
        // oldest slot of the address that holds the most.
        std::map<QString, int> held;
        for (const auto& q : pending_) ++held[describe(q->address)];
        // The comparison puts the address with more slots first and, among equals, the lower order
        // number. If one address holds 4 slots and the others 1 or 2, the earliest of those 4
        // goes.
        const auto victim = std::min_element(pending_.begin(), pending_.end(), [&](const auto& a, const auto& b) {
            const int ha = held[describe(a->address)], hb = held[describe(b->address)];
            return ha != hb ? ha > hb : a->order < b->order;
        });
        platform::logf("dropped delayed OK for %s: the reply table is full", qPrintable(describe((*victim)->address)));
        pending_.erase(victim);
    }
    platform::logf("setup delayed OK with %lld", static_cast<long long>(*n));
    auto p = std::make_shared<Pending>();
    p->address = sender;
    p->port = senderPort;
    p->order = nextOrder_++;
    // The callback uses this pointer only to find its record by comparison and does not
    // dereference it, so a record that has been removed is simply not found.
    Pending* raw = p.get();
    QPointer<ControlServer> self(this);
    p->call = platform::afterDelay(double(*n + 2), [self, raw] {
        if (!self) return;
        auto it = std::find_if(self->pending_.begin(), self->pending_.end(),
                               [raw](const auto& q) { return q.get() == raw; });
        if (it == self->pending_.end()) return;
        // Keeps the record alive after it leaves the table, since its address and port are still
        // read for the send. Erasing first frees the slot before the reply goes out.
        const std::shared_ptr<Pending> done = *it;
        self->pending_.erase(it);
        self->requestOKMessage(done->address, done->port);
    });
    pending_.push_back(std::move(p));
}

void ControlServer::requestOKMessage(const QHostAddress& address, quint16 port) {
    // The delegate is looked at when the reply is due, not when it was requested, so detaching it
    // in between silences the replies already scheduled.
    if (!delegate_) return;
    const QByteArray ok("OK\n\r", 4);
    platform::logf("sending %s", "OK\\n\\r");
    sendDatagram(ok, address, port);
}

void ControlServer::sendDatagram(const QByteArray& bytes, const QHostAddress& address, quint16 port) {
    if (fd_ < 0) return;
    sockaddr_storage to{};
    socklen_t len = 0;
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    // The socket's own family decides the form of the target address, because bindUdp may have
    // fallen back to IPv4.
    sockaddr_storage mine{};
    socklen_t mineLen = sizeof mine;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&mine), &mineLen);
    if (mine.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&to);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        // An IPv4 peer is reached through its IPv4-mapped form (::ffff:a.b.c.d).
        const Q_IPV6ADDR ip6 = (v4 ? QHostAddress(ip4).toIPv6Address() : address.toIPv6Address());
        std::memcpy(a->sin6_addr.s6_addr, ip6.c, sizeof ip6.c);
        len = sizeof *a;
    } else {
        // An IPv4 socket cannot reach a true IPv6 address, so nothing is sent.
        if (!v4) return;
        auto* a = reinterpret_cast<sockaddr_in*>(&to);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(ip4);
        len = sizeof *a;
    }
    ::sendto(fd_, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), len);
}

void ControlServer::sendControlResponse(const QString& text) {
    // Port 0 means that no sender has been recorded yet.
    if (fromPort_ == 0) return;
    sendDatagram(text.toUtf8(), fromAddress_, fromPort_);
}

// The desktop has no status bar, so the four operations close the same way.
void ControlServer::dismissPresented() {
    if (hostVC_ && hostVC_->presentedViewController()) hostVC_->dismissViewController(true);
}
void ControlServer::dismissChildModalVC(platform::ViewController*) { dismissPresented(); }
void ControlServer::dismissSPLChildModalVC(int) { dismissPresented(); }
void ControlServer::dismissSpeakersChildModalVC(bool) { dismissPresented(); }
void ControlServer::dismissUtilitiesChildModalVC(bool) { dismissPresented(); }

ControlServer* ControlServer::controlServerInstance() { return instance; }

bool ControlServer::setControlServerEnabled(bool on, platform::ViewController* host, QString* error) {
    if (!on) {
        if (!instance) return true;
        ControlServer* s = instance;
        // Cleared before the teardown, so controlServerInstance() no longer returns the server
        // while it is being stopped and deleted.
        instance = nullptr;
        s->stopControlServer();
        s->setHostVC(nullptr);
        delete s;
        return true;
    }
    // A server that already exists keeps its host; the one passed in is not taken over.
    if (instance) return true;
    auto* s = new ControlServer;
    // The constructor has already tried to bind. The error text must be copied before the object
    // is deleted, and instance is set only for a server that runs.
    if (!s->isRunning()) {
        if (error) *error = s->errorString();
        delete s;
        return false;
    }
    s->setHostVC(host);
    instance = s;
    return true;
}
