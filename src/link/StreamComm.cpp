// The link object's lifecycle: server, picker, the one connection and its notices.
#include "link/StreamComm.h"

#include "audio/engine/RemoteAudio.h"

#include <algorithm>

#include <QPointer>
#include <QTcpSocket>

#include <lzo/lzo1x.h>

#include "core/hub/GeneratorPanel.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Localized.h"
#include "platform/ui/ViewController.h"
#include "link/LinkSettingKeys.h"

namespace {

// A static inside a function is built on first use, so the factory can be set during start-up
// whatever the order of other static objects. It is empty until then, which presentPicker takes as
// no picker.
LinkPickerFactory& pickerFactorySlot() {
    static LinkPickerFactory f;
    return f;
}

LinkPeerApprover& approverSlot() {
    static LinkPeerApprover a;
    return a;
}

// Returned by reference so that tests can shorten the limit; it starts at the normal value.
double& heldPeerTimeLimit() {
    static double seconds = StreamComm::kHeldPeerTimeLimitSeconds;
    return seconds;
}

// Asks the user whether the peer that connected may link; the question shown, or none.
std::shared_ptr<platform::Alert> askUser(const QHostAddress& address, quint16 port, std::function<void(bool)> answer) {
    QString where = address.toString();
    // The brackets set off the colons of an IPv6 address from the rest of the text.
    if (address.protocol() == QAbstractSocket::IPv6Protocol) where = "[" + where + "]";
    auto alert = platform::Alert::make("Wireless Link",
                                       QString("A device at %1 (port %2) wants to link. It will supply the audio, "
                                               "the calibration offset and the microphone type.")
                                           .arg(where)
                                           .arg(port));
    // Both buttons share one copy of the callback.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
    alert->addAction("Refuse", platform::AlertAction::Style::Cancel, [shared](platform::Alert&) { (*shared)(false); });
    alert->addAction("Link", platform::AlertAction::Style::Default, [shared](platform::Alert&) { (*shared)(true); });
    if (platform::Alert::present(alert)) return alert;
    (*shared)(false);
    return nullptr;
}

}  // namespace

void setLinkPickerFactory(LinkPickerFactory factory) { pickerFactorySlot() = std::move(factory); }
LinkPickerFactory linkPickerFactory() { return pickerFactorySlot(); }

StreamComm::StreamComm() {
    // Link commands decoded by `commands_` come back to handleLinkCommand through this.
    commands_.setLinkCommandHandler([this](uint8_t code, uint8_t arg) { handleLinkCommand(code, arg); });
}

// Cuts every path by which something could call back into this object: observers, timers, the open
// question, the audio feed and the server's delegate. The two globals are cleared only if they
// still point here, since a newer link object may have replaced them.
StreamComm::~StreamComm() {
    platform::logLine("streamcomm dealloc");
    observers_.clear();
    capabilityWindow_.cancel();
    connectLimit_.cancel();
    heldLimit_.cancel();
    if (heldQuestion_) heldQuestion_->dismiss();
    if (remoteAudioFeed.load() == this) setRemoteAudioFeed(nullptr);
    if (streamCommInstance == this) streamCommInstance = nullptr;
    if (server_) server_->setDelegate(nullptr);
}

void StreamComm::setPeerApprover(LinkPeerApprover approver) { approverSlot() = std::move(approver); }

void StreamComm::setHeldPeerTimeLimitForTesting(double seconds) {
    // Zero or a negative value restores the normal limit.
    heldPeerTimeLimit() = seconds > 0 ? seconds : kHeldPeerTimeLimitSeconds;
}

bool StreamComm::streamIsActive() {
    const StreamComm* s = streamCommInstance;
    // Both conditions are needed: `streamsOpened_` is already true while a chosen peer is still
    // connecting, but the count reaches 2 only with the link itself.
    return s && s->streamOpenCount_ == 2 && s->streamsOpened_;
}

// Bit 0 alone turns the test off: 1 and 3 disable it, 2 does not.
bool StreamComm::sampleRateTestingEnabled() { return (sampleRateTestDisabled.load() & 1) == 0; }
void StreamComm::disableSampleRateTest(uint8_t flag) { sampleRateTestDisabled.store(flag); }

// While a command window is open the incoming bytes are not being played, so the remote audio does
// not count as running.
bool StreamComm::running() const { return !commandWindowOpen() && remoteAudioRunning(); }

// ---------------------------------------------------------------------------------------
// Set-up and shut-down

void StreamComm::setup(platform::ViewController* vc, QWidget* view) {
    theVC_ = vc;
    theView_ = view;
    // Cleared first, so that calling setup again does not leave two observers dismissing the
    // picker.
    observers_.clear();
    observers_.add("cancelQserverPicker", [this](const platform::Notification&) { dismissThePicker(); });
    prepareForConnection();
    setupForNewGame();
}

// Makes this the current link object and audio feed and starts the server if there is none.
// Repeated calls keep a running server.
void StreamComm::prepareForConnection() {
    minAudioSamplesIndex_ = int32_t(platform::Defaults::standard().integerForKey(linkkeys::kStreamCommMinSamplesIndex));
    setCurrentMinAudioSamples(minAudioSamplesIndex_);
    streamCommInstance = this;
    setRemoteAudioFeed(this);
    if (!server_) {
        platform::logf("starting new Qserver on %s", kLinkServiceType);
        server_ = std::make_unique<QServer>(kLinkServiceDomain, kLinkServiceType, QString(), 0);
        // The delegate is set before the start so that serverDidStart cannot be missed.
        server_->setDelegate(this);
        server_->start();
    }
}

// Back to the beginning: the link is closed, the service advertised again and a new picker shown.
// The old picker has to go first, because presentPicker would otherwise keep it and merely cancel
// its connect.
void StreamComm::setupForNewGame() {
    closeStreams();
    if (server_ && server_->isDeregistered()) server_->reregister();
    dismissPicker();
    presentPicker();
}

void StreamComm::presentPicker() {
    enableRemoteGeneratorControl_ =
        platform::Defaults::standard().boolForKey(linkkeys::kStreamCommEnableRemoteGenerator);
    updateGeneratorGate();
    // A picker already on screen stays there and leaves its connecting state; outgoingFailed
    // relies on this to show its reason in the same list.
    if (picker_) {
        picker_->cancelConnect();
        return;
    }
    const LinkPickerFactory& factory = pickerFactorySlot();
    if (!factory) return;  // no picker: the link only listens and advertises
    picker_ = factory(kLinkServiceType, this, wifiType_);
    if (!picker_) return;
    pickerObject_ = picker_->pickerObject();
    if (pickerObject_)
        connect(pickerObject_, &QObject::destroyed, this, [this](QObject* o) {
            // Forgets the picker when its object is destroyed from elsewhere. Qt has by then
            // usually cleared the QPointer, hence the second test; if a newer picker has taken its
            // place, neither test holds and it is kept.
            if (o == pickerObject_.data() || !pickerObject_) picker_ = nullptr;
        });
    // Browsing needs the server's registered name. If that is not known yet, serverDidStart starts
    // the picker later.
    if (server_ && !server_->registeredName().isEmpty()) startPicker();
    picker_->present(theVC_, true);
}

void StreamComm::startPicker() {
    if (!picker_) return;
    picker_->setOwnService(platform::ServiceInfo{server_ ? server_->registeredName() : QString(), kLinkServiceType,
                                                 kLinkServiceDomain});
    picker_->setWifiType(wifiType_);
    picker_->startBrowsing();
}

void StreamComm::dismissPicker() {
    if (!picker_) return;
    LinkPicker* p = picker_;
    // The members are cleared before the picker is told to close, so a callback made while it
    // closes finds no picker and does not close it a second time.
    picker_ = nullptr;
    pickerObject_ = nullptr;
    p->stopBrowsing();
    p->dismiss(false);
}

void StreamComm::dismissThePicker() {
    // Also posted when the bit mode changes: only a picker on screen is closed, a link stays.
    if (!picker_) return;
    platform::logLine("dismissing...");
    // Closing the streams also gives up a connection attempt that was started from the picker.
    closeStreams();
    LinkPicker* p = picker_;
    picker_ = nullptr;
    pickerObject_ = nullptr;
    p->stopBrowsing();
    p->dismiss(true);
}

void StreamComm::shutdownAll() {
    platform::logLine("## shutdown all");
    // Dropping the held peer queues a question about the next waiting one. The waiting list is
    // emptied right after, so that call finds nobody to ask about.
    if (held_) dropHeldPeer("the link is shut down");
    dropWaitingPeers();
    closeStreams();
    dismissPicker();
    resetAudio();
    resetPackets();
    if (server_) {
        // This may run inside one of the server's own calls.
        server_->setDelegate(nullptr);
        server_->stop();
        // Ownership is given up and the deletion left to the event loop, as the server may still
        // be on the call stack.
        server_.release()->deleteLater();
    }
    qvwCompressionFlag.store(0);
}

// ---------------------------------------------------------------------------------------
// Connections

void StreamComm::pickerConnectToService(LinkPicker* picker, const platform::ServiceInfo& service) {
    if (picker != picker_ || socket_) {
        // A peer that linked to us first keeps the link.
        platform::logf(" # ignoring the choice of %s: the link is busy", qPrintable(service.name));
        return;
    }
    // The user's own choice wins over a peer still waiting for an answer.
    if (held_) dropHeldPeer("the user chose a peer");
    dropWaitingPeers();
    sericeName_ = service.name;
    outgoingPending_ = true;
    QPointer<StreamComm> self(this);
    connectLimit_.cancel();
    // One limit covers resolving, connecting and the wait for the set-up. It is cancelled by
    // completeOutgoingLink or closeStreams.
    connectLimit_ = platform::afterDelay(kConnectTimeLimitSeconds, [self] {
        if (self && self->outgoingPending_) self->outgoingFailed("it did not answer in time");
    });
    resolver_ = platform::ServiceDiscovery::shared().resolve(service);
    connect(resolver_.get(), &platform::ServiceResolver::resolved, this,
            [this, service](const platform::ResolvedService& r) {
                // The resolver is in the middle of emitting this signal, so it is deleted later
                // rather than here.
                resolver_.release()->deleteLater();
                // While the name was being resolved, another peer may have linked or the attempt
                // may have been given up.
                if (socket_ || !outgoingPending_) return;
                platform::logf(" -connecting to service %s domain %s port %d", qPrintable(service.name),
                               qPrintable(service.domain), int(r.port));
                if (r.addresses.isEmpty() || r.port == 0) {
                    platform::logLine(" # failed to getinputStream");
                    outgoingFailed("its address is not known");
                    return;
                }
                auto* socket = new QTcpSocket(this);
                // Adopted before connecting, so that an early error already reaches the handlers.
                // The user chose this peer, so it counts as accepted from the start.
                adoptSocket(socket, true);
                connect(socket, &QTcpSocket::connected, this, [service] {
                    platform::logf(" -connected to %s, waiting for its audio set-up", qPrintable(service.name));
                });
                socket->connectToHost(r.addresses.first(), r.port);
                // This marks the streams as opened, but the open count stays 0, so nothing is sent
                // until the set-up has arrived.
                openStreams();
                platform::NotificationCenter::defaultCenter().post("QvwStreamConnected");
            });
    connect(resolver_.get(), &platform::ServiceResolver::failed, this, [this](int, const QString& msg) {
        resolver_.release()->deleteLater();
        platform::logf(" # failed to getinputStream (%s)", qPrintable(msg));
        if (outgoingPending_) outgoingFailed(msg);
    });
}

// Cleans up after a failed attempt and returns to the picker. closeStreams clears
// `outgoingPending_` and cancels the time limit, so the same attempt is not reported twice.
void StreamComm::outgoingFailed(const QString& reason) {
    const QString name = sericeName_;
    platform::logf(" # could not link to %s: %s", qPrintable(name), qPrintable(reason));
    closeStreams();
    if (server_ && server_->isDeregistered()) server_->reregister();
    presentPicker();
    if (picker_) picker_->connectFailed(QString("Could not link to %1: %2.").arg(name, reason));
}

// Called by applyAudioSetup once the first set-up has passed its checks. The count goes straight
// to 2, because an outgoing link does not pass through streamOpenCompleted.
void StreamComm::completeOutgoingLink() {
    outgoingPending_ = false;
    connectLimit_.cancel();
    streamOpenCount_ = 2;
    // The bytes after the set-up are already in the reader: it is not reset.
    linkEstablished(false);
}

void StreamComm::pickerDidCancelConnect(LinkPicker*) { closeStreams(); }

void StreamComm::serverDidStart(QServer*) {
    // The registered name is known now, so a picker presented before the server was ready can
    // begin to browse.
    if (picker_) startPicker();
}

void StreamComm::serverDidStopWithError(QServer*, int code, const QString& message) {
    platform::logf("didStopWitherror %d %s", code, qPrintable(message));
    // Shut down before the alert is built, so the picker is gone when the message appears.
    shutdownAll();
    // The user asked for the link: say why it is not offered.
    auto alert =
        platform::Alert::make("Wireless Link Not Available",
                              QString("The wireless link could not be offered on the network: %1").arg(message));
    alert->addAction(platform::localized("OK"), platform::AlertAction::Style::Cancel);
    platform::Alert::present(alert);
}

void StreamComm::serverCloseConnection(QServer*, QObject*) {
    platform::logLine("closeConnection");
    shutdownAll();
}

namespace {

// One text per host: an IPv4 peer seen through an IPv6 listener reads as IPv4.
QString addressKey(const QHostAddress& a) {
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : a.toString();
}

// Bounds the list of refused addresses, however many different ones connect.
constexpr size_t kRefusedAddressesMax = 64;

}  // namespace

// True while the quiet time after a refusal lasts. An entry that has run out is removed when it is
// looked up.
bool StreamComm::addressRefused(const QString& address) {
    const auto it = refusedUntil_.find(address);
    if (it == refusedUntil_.end()) return false;
    if (it->second > platform::timerQueue().now()) return true;
    refusedUntil_.erase(it);
    return false;
}

// Sorts an incoming connection: refused lately or link busy gives null, a question already open
// puts it in the waiting list, otherwise the user is asked now. Returning this object keeps the
// socket.
QObject* StreamComm::connectionForSocket(QServer*, QTcpSocket* socket) {
    const QString address = addressKey(socket->peerAddress());
    int64_t held = 0;
    if (addressRefused(address)) {
        // Limits how often this is logged, so a peer that keeps reconnecting does not fill the
        // log; `held` reports how many lines were left out.
        if (refusedLog_.allow(&held))
            platform::logf("## incoming peer %s refused unasked: refused lately (%lld more held back)",
                           qPrintable(address), static_cast<long long>(held));
        return nullptr;
    }
    // One connection: the linked peer stays, the server closes this one.
    if (socket_) return nullptr;
    if (held_) {
        // One question at a time; the next waits, one per address.
        bool known = address == heldAddress_;
        for (const auto& w : waiting_) known = known || (w && addressKey(w->peerAddress()) == address);
        if (known || waiting_.size() >= kWaitingPeersMax) return nullptr;
        waitPeer(socket);
        return this;
    }
    holdPeer(socket);
    return this;
}

void StreamComm::waitPeer(QTcpSocket* socket) {
    socket->setParent(this);
    // The same small buffer as for a held peer, so waiting costs little memory whatever the peer
    // sends.
    socket->setReadBufferSize(kHeldPeerBufferBytes);
    waiting_.emplace_back(socket);
    // An error is often followed by a disconnect, so this can be called twice; the second call
    // finds no entry and returns.
    auto gone = [this, socket] {
        const auto it = std::find(waiting_.begin(), waiting_.end(), socket);
        if (it == waiting_.end()) return;
        waiting_.erase(it);
        socket->disconnect(this);
        socket->deleteLater();
    };
    connect(socket, &QTcpSocket::disconnected, this, gone);
    connect(socket, &QTcpSocket::errorOccurred, this, gone);
    platform::logf("## incoming peer %s waits for the question before it",
                   qPrintable(addressKey(socket->peerAddress())));
}

void StreamComm::askNextWaitingPeer() {
    // The loop skips peers that have gone or were refused meanwhile. It also continues when an
    // approver answers no within holdPeer, which leaves `held_` null again.
    while (!held_ && !socket_ && !waiting_.empty()) {
        QPointer<QTcpSocket> next = waiting_.front();
        waiting_.erase(waiting_.begin());
        if (!next) continue;
        // Removes the handlers of the waiting list; holdPeer installs its own.
        next->disconnect(this);
        if (next->state() != QAbstractSocket::ConnectedState || addressRefused(addressKey(next->peerAddress()))) {
            next->abort();
            next->deleteLater();
            continue;
        }
        holdPeer(next);
    }
    // An approver may have accepted within the loop, and then nobody else needs to be asked about.
    if (socket_) dropWaitingPeers();
}

void StreamComm::dropWaitingPeers() {
    // The list is emptied before the sockets are aborted, so nothing can change it while it is
    // being walked.
    for (const auto& w : std::exchange(waiting_, {})) {
        if (!w) continue;
        w->disconnect(this);
        w->abort();
        w->deleteLater();
    }
}

void StreamComm::holdPeer(QTcpSocket* socket) {
    // The peer supplies audio, calibration and microphone type: it links only once accepted.
    // Until then Qt reads at most a small buffer of it; beyond that the network holds it back.
    socket->setParent(this);
    socket->setReadBufferSize(kHeldPeerBufferBytes);
    held_ = socket;
    // Kept as text because dropHeldPeer needs it to remember the refusal.
    heldAddress_ = addressKey(socket->peerAddress());
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == held_) dropHeldPeer("it went away");
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        if (socket == held_) dropHeldPeer("it went away");
    });
    QPointer<StreamComm> self(this);
    QPointer<QTcpSocket> which(socket);
    // No answer in time counts as a refusal and is remembered like one, so the peer cannot bring
    // the question straight back.
    heldLimit_ = platform::afterDelay(heldPeerTimeLimit(), [self, which] {
        if (self && which && which == self->held_) self->dropHeldPeer("not answered in time", true);
    });
    // The answer can come late or twice. The guards compare the socket it was asked about with the
    // one held now, so a late yes cannot accept a different peer.
    auto answer = [self, which](bool ok) {
        if (!self || !which || which != self->held_) return;  // gone meanwhile
        if (ok)
            self->acceptHeldPeer();
        else
            self->dropHeldPeer("refused", true);
    };
    const QHostAddress addr = socket->peerAddress();
    const quint16 port = socket->peerPort();
    platform::logf("## incoming peer %s port %d waits for the user", qPrintable(addr.toString()), int(port));
    // An approver set from outside replaces the alert. It may call `answer` before it returns.
    if (const LinkPeerApprover& approver = approverSlot())
        approver(addr, port, answer);
    else
        heldQuestion_ = askUser(addr, port, answer);
}

// Turns the held socket into the link. The holding state is cleared first, so neither the time
// limit nor a second answer can act on this socket again.
void StreamComm::acceptHeldPeer() {
    QTcpSocket* socket = held_;
    held_ = nullptr;
    heldAddress_.clear();
    heldLimit_.cancel();
    heldQuestion_.reset();
    socket->disconnect(this);
    // Zero lifts the limit, and Qt buffers whatever arrives.
    socket->setReadBufferSize(0);
    if (server_) server_->deregister();
    adoptSocket(socket, true);
    // Set before the link is established: linkEstablished then leaves the picker open, and
    // audioArrived closes it when playable audio is there.
    awaitingAudio_ = true;
    openStreams();
    if (server_)
        platform::logf("Qserver connect: %s, %s, %s, %s", qPrintable(server_->domain()), qPrintable(server_->type()),
                       qPrintable(server_->name()), qPrintable(server_->registeredName()));
    dropWaitingPeers();  // the link holds one connection
    // Called once for each direction of the one socket: the count goes from 0 to 1 to 2, and the
    // second call establishes the link.
    streamOpenCompleted();
    streamOpenCompleted();
    // Bytes buffered while the peer was held raise no new signal. They are read after
    // linkEstablished, whose reset of the reader would discard them.
    readAvailable();
}

// Ends the hold and closes the socket. `remember` starts the quiet time for the address; it is set
// for a refusal or a missing answer, not when the peer went away or the link shuts down.
void StreamComm::dropHeldPeer(const char* why, bool remember) {
    QTcpSocket* socket = held_;
    if (!socket) return;
    platform::logf("## incoming peer refused: %s", why);
    if (remember) {
        // Expired entries are swept out first. If the list is still full, the entry that would run
        // out soonest makes room.
        for (auto it = refusedUntil_.begin(); it != refusedUntil_.end();)
            it = it->second <= platform::timerQueue().now() ? refusedUntil_.erase(it) : std::next(it);
        if (refusedUntil_.size() >= kRefusedAddressesMax)
            refusedUntil_.erase(std::min_element(refusedUntil_.begin(), refusedUntil_.end(),
                                                 [](const auto& a, const auto& b) { return a.second < b.second; }));
        refusedUntil_[heldAddress_] = platform::timerQueue().now() + kRefusedQuietSeconds;
    }
    // Cleared before the alert and the socket are closed, so their callbacks find no held peer and
    // return.
    held_ = nullptr;
    heldAddress_.clear();
    heldLimit_.cancel();
    if (auto q = std::exchange(heldQuestion_, nullptr)) q->dismiss();
    if (server_) server_->closeOneConnection(this);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    // The next waiting peer is asked about once this answer's call has returned.
    QPointer<StreamComm> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->askNextWaitingPeer();
        },
        Qt::QueuedConnection);
}

// Makes the socket the link's connection. The handlers compare it with `socket_`, so a late signal
// from a replaced socket is ignored.
void StreamComm::adoptSocket(QTcpSocket* socket, bool accepted) {
    socket->setParent(this);
    socket_ = socket;
    peerAccepted_ = accepted;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == socket_) readAvailable();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == socket_) streamEnded();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
        // A close by the peer is left to the disconnected handler.
        if (socket == socket_ && e != QAbstractSocket::RemoteHostClosedError) streamEnded();
    });
}

void StreamComm::openStreams() {
    if (!socket_ || streamOpenCount_ != 0) return;
    // The library has to be initialised before applyAudioData decompresses. A failure is logged
    // and the link goes on.
    if (lzo_init() != LZO_E_OK) {
        platform::logLine("internal error - lzo_init() failed !!!");
        platform::logLine("(this usually indicates a compiler bug - try recompiling without optimizations)");
    }
    streamsOpened_ = true;
    platform::logLine("## return from openStreams");
}

void StreamComm::streamOpenCompleted() {
    if (streamOpenCount_ >= 2) return;
    if (++streamOpenCount_ < 2) return;
    linkEstablished(true);
}

// The common end of both ways to link. The reader is reset for an incoming peer, which has not
// been read yet, but not for an outgoing one, whose later packets are already in it.
void StreamComm::linkEstablished(bool resetReader) {
    if (!awaitingAudio_) dismissPicker();
    if (server_) server_->deregister();
    if (resetReader) {
        resetPackets();
    } else {
        // The same as resetPackets, apart from the reader.
        QvwPacket::resetPacketNumber();
        qvwPackets_.clear();
        nPacketsSent_ = 0;
    }
    // Drops samples of an earlier link, and clears the header flag so that audio is stored only
    // after a set-up.
    resetAudio();
    updateGeneratorGate();
    platform::NotificationCenter::defaultCenter().post("streamCommConnected", this);
}

void StreamComm::audioArrived() {
    awaitingAudio_ = false;
    // Remembered so that sayAudioStopped announces the end of audio whose start was announced.
    audioAnnounced_ = true;
    if (picker_) {
        // The list that presented the picker says the link is active as it reappears.
        dismissPicker();
        return;
    }
    auto alert = platform::Alert::make("Remote Link Active", "Quorvex Wireless input now active");
    alert->addAction("OK");
    platform::Alert::present(alert);
}

void StreamComm::sayAudioStopped() {
    // The exchange makes the notice appear once. Callers must come here before closeStreams, which
    // clears the flag.
    if (!std::exchange(audioAnnounced_, false)) return;
    auto alert = platform::Alert::make("Remote Link Deactivated",
                                       "Quorvex Wireless has been disconnected, returning to local audio");
    alert->addAction("OK");
    platform::Alert::present(alert);
}

// The socket has ended. A link still being set up is reported in the picker; an established one is
// announced as gone, closed and advertised again.
void StreamComm::streamEnded() {
    if (outgoingPending_) {
        outgoingFailed(socket_ ? socket_->errorString() : QString("the connection ended"));
        return;
    }
    sayAudioStopped();
    platform::NotificationCenter::defaultCenter().post("streamCommDisconnected", this);
    // If the link ends during a capability query, the picker comes back as well.
    if (commandWindowOpen()) {
        setupForNewGame();
        return;
    }
    closeStreams();
    if (server_ && server_->isDeregistered()) server_->reregister();
}

// Closes the link for a reason found in the peer's data, when receiveBytes has finished its loop.
void StreamComm::linkFailed(const QString& reason) {
    if (outgoingPending_) {
        outgoingFailed(reason);
        return;
    }
    if (!socket_) return;
    platform::logf(" # the link to the peer is closed: %s", qPrintable(reason));
    sayAudioStopped();
    platform::NotificationCenter::defaultCenter().post("streamCommDisconnected", this);
    closeStreams();
    if (server_ && server_->isDeregistered()) server_->reregister();
}

// Returns the object to its unlinked state, whatever stage the link had reached. It can be called
// with no socket, as setupForNewGame does at the start.
void StreamComm::closeStreams() {
    streamsOpened_ = false;
    streamOpenCount_ = 0;
    platform::logLine("## closeStreams");
    if (socket_) {
        if (server_) server_->closeOneConnection(this);
        QTcpSocket* s = socket_;
        // Cleared before the abort, so handlers that compare against it ignore the signals the
        // abort causes. The deletion is deferred because this may run inside one of the socket's
        // own signals.
        socket_ = nullptr;
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    // Gives up a service still being resolved, so its result cannot open a connection later.
    resolver_.reset();
    peerAccepted_ = false;
    outgoingPending_ = false;
    awaitingAudio_ = false;
    audioAnnounced_ = false;
    connectLimit_.cancel();
    // Comes after `peerAccepted_` is cleared, and so shuts the generator control.
    updateGeneratorGate();
    commands_.reset();
    peerSpeech_ = PeerSpeech::Unknown;
    windowBytes_.clear();
    setRemoteAudioRunning(false);
    resetAudio();
    resetPackets();
    applyRemoteMicType();
    QPointer<StreamComm> self(this);
    // The notice is late on purpose of the check in postDisconnectNotice: a link opened within
    // four seconds suppresses it.
    platform::afterDelay(4.0, [self] {
        if (self) self->postDisconnectNotice();
    });
}

void StreamComm::postDisconnectNotice() {
    if (streamsOpened_) return;
    platform::logLine("## post disconnect");
    platform::NotificationCenter::defaultCenter().post("streamCommDisconnected", this);
}

void StreamComm::setDelegate(StreamGenDelegate* d) {
    delegate_ = d;
    commands_.setDelegate(d);
}

void StreamComm::updateGeneratorGate() {
    // Three conditions must hold: the setting as read when the picker was last presented, an
    // accepted peer, and the setting as it is now. Changing the setting has no effect here until
    // this is called again.
    commands_.setGeneratorControlAllowed(enableRemoteGeneratorControl_ && peerAccepted_ &&
                                         platform::Defaults::standard()
                                             .boolForKey(linkkeys::kStreamCommEnableRemoteGenerator));
}
