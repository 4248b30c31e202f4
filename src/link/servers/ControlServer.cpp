#include "link/servers/ControlServer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QStringDecoder>
#include <QUdpSocket>

#include "platform/Log.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/ui/ViewController.h"

namespace {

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
    return ok && p <= 65535 ? quint16(p) : kDefaultPort;
}

ControlServer::ControlServer(quint16 port, QObject* parent) : QObject(parent), requestedPort_(port) {
    clock_.start();
    allSources_.tokens = 4 * kBurstDatagrams;
    udpSocket_ = new QUdpSocket(this);
    connect(udpSocket_, &QUdpSocket::readyRead, this, [this] { readPendingDatagrams(); });
    startControlServer();
}

ControlServer::~ControlServer() {
    if (running_) stopControlServer();
    if (instance == this) instance = nullptr;
}

bool ControlServer::startControlServer() {
    if (running_) return true;
    // Exclusive: with address sharing a second server on the port would bind and hear nothing.
    if (!udpSocket_->bind(QHostAddress::Any, requestedPort_, QAbstractSocket::DontShareAddress)) {
        error_ = QStringLiteral("Error starting server (bind): %1").arg(udpSocket_->errorString());
        platform::logf("%s", qPrintable(error_));
        udpSocket_->close();
        return false;
    }
    error_.clear();
    running_ = true;
    platform::logf("**>>Udp Echo server started on port %hu", port());
    platform::logf("%s: %s", qPrintable(host()), qPrintable(QHostInfo::localHostName()));
    return true;
}

void ControlServer::stopControlServer() {
    udpSocket_->close();
    pending_.clear();  // the DelayedCalls cancel with their records
    platform::logf("**>>Stopped Udp Echo server");
    running_ = false;
}

quint16 ControlServer::port() const { return running_ ? udpSocket_->localPort() : 0; }

QString ControlServer::host() const { return platform::preferredIPv4Address(); }

void ControlServer::setHostVC(platform::ViewController* vc) { hostVC_ = vc; }
platform::ViewController* ControlServer::hostVC() const { return hostVC_.data(); }

void ControlServer::setFromAddress(const QHostAddress& address, quint16 port) {
    fromAddress_ = address;
    fromPort_ = port;
}

void ControlServer::readPendingDatagrams() {
    readQueued_ = false;
    // A flood is taken in turns, so the window keeps being drawn meanwhile.
    for (int n = 0; n < kDatagramsPerTurn && udpSocket_->hasPendingDatagrams(); ++n) {
        const QNetworkDatagram d = udpSocket_->receiveDatagram(kReceiveSize);
        if (!d.isValid()) break;
        handleDatagram(d.data(), d.senderAddress(), quint16(d.senderPort()));
    }
    if (running_ && udpSocket_->hasPendingDatagrams() && !readQueued_) {
        readQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { readPendingDatagrams(); }, Qt::QueuedConnection);
    }
}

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
    const QByteArray key = v4 ? QByteArray(reinterpret_cast<const char*>(&ip4), sizeof ip4)
                              : QByteArray(reinterpret_cast<const char*>(ip6.c), sizeof ip6.c);
    auto it = sources_.find(key);
    if (it == sources_.end()) {
        if (int(sources_.size()) >= kMaxSources) {
            // Forget the addresses whose bucket has filled up again: they are as new.
            std::erase_if(sources_, [&](const auto& e) {
                return e.second.tokens + (now - e.second.last) * kDatagramsPerSecond >= kBurstDatagrams;
            });
            if (int(sources_.size()) >= kMaxSources) return false;
        }
        it = sources_.emplace(key, Bucket{kBurstDatagrams, now}).first;
    }
    return it->second.take(now, kBurstDatagrams, kDatagramsPerSecond) &&
           allSources_.take(now, 4 * kBurstDatagrams, 4 * kDatagramsPerSecond);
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

QStringList ControlServer::cmdArrayForMessage(const QString& text) { return text.split(QLatin1Char(',')); }

std::optional<int64_t> ControlServer::secondsField(const QString& field) {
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
    if (ec == std::errc::result_out_of_range || v > uint64_t(INT64_MAX)) return std::nullopt;
    (void)rest;
    return negative ? -int64_t(v) : int64_t(v);
}

void ControlServer::handleDatagram(const QByteArray& data, const QHostAddress& sender, quint16 senderPort) {
    if (!running_) return;
    if (!admit(sender)) {
        ++dropped_;
        if (dropLog_.allow())
            platform::logf("control server: %lld datagrams dropped (rate limit)",
                           static_cast<long long>(std::exchange(dropped_, 0)));
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data.left(kReceiveSize));
    if (decoder.hasError()) {
        platform::logf("Error converting received data into UTF-8 String");
        return;
    }
    platform::logf("**>>%s from %s", qPrintable(loggedText(text)), qPrintable(describe(sender)));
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
    if (!n || *n < 1 || *n > kMaxDelaySeconds) return;
    // One reply pending per sender, a few per address (ports cost a sender nothing), and a
    // bound on all of them together.
    const auto sameAddress = [&](const auto& p) {
        return p->address.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4);
    };
    const bool senderWaiting = std::any_of(pending_.begin(), pending_.end(),
                                           [&](const auto& p) { return sameAddress(p) && p->port == senderPort; });
    const auto ofAddress = std::count_if(pending_.begin(), pending_.end(), sameAddress);
    if (senderWaiting || ofAddress >= kRepliesPerAddress || int(pending_.size()) >= kMaxPendingReplies) {
        platform::logf("dropped delayed OK for %s: a reply is already pending", qPrintable(describe(sender)));
        return;
    }
    platform::logf("setup delayed OK with %lld", static_cast<long long>(*n));
    auto p = std::make_shared<Pending>();
    p->address = sender;
    p->port = senderPort;
    Pending* raw = p.get();
    QPointer<ControlServer> self(this);
    p->call = platform::afterDelay(double(*n + 2), [self, raw] {
        if (!self) return;
        auto it = std::find_if(self->pending_.begin(), self->pending_.end(),
                               [raw](const auto& q) { return q.get() == raw; });
        if (it == self->pending_.end()) return;
        const std::shared_ptr<Pending> done = *it;
        self->pending_.erase(it);
        self->requestOKMessage(done->address, done->port);
    });
    pending_.push_back(std::move(p));
}

void ControlServer::requestOKMessage(const QHostAddress& address, quint16 port) {
    if (!delegate_) return;
    const QByteArray ok("OK\n\r", 4);
    platform::logf("sending %s", "OK\\n\\r");
    udpSocket_->writeDatagram(ok, address, port);
}

void ControlServer::sendControlResponse(const QString& text) {
    if (fromPort_ == 0) return;
    udpSocket_->writeDatagram(text.toUtf8(), fromAddress_, fromPort_);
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
        instance = nullptr;
        s->stopControlServer();
        s->setHostVC(nullptr);
        delete s;
        return true;
    }
    if (instance) return true;
    auto* s = new ControlServer;
    if (!s->isRunning()) {
        if (error) *error = s->errorString();
        delete s;
        return false;
    }
    s->setHostVC(host);
    instance = s;
    return true;
}
