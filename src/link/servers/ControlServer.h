#pragma once
// The UDP control server: short comma-separated text commands on port 3737; "CMD,<target>,<n>"
// is answered "OK\n\r" after n + 2 seconds, to the host that sent it, while a delegate is
// attached. It is also the dismissal delegate of the full-screen pages shown by its host page.
//
// Outside input is bounded: datagrams are cut at 9,216 bytes, the delay is capped at an hour,
// each sender (address and port) has at most one reply pending, each address kRepliesPerAddress
// and all together kMaxPendingReplies. Each address may send kBurstDatagrams at once and then
// kDatagramsPerSecond (all addresses together four times that, with a small allowance kept for
// addresses not heard from lately); the rest is read and dropped unhandled, counted in a
// throttled log line. Each notification drains the socket, so no flood leaves it full and deaf.
// A reply for a new address takes the oldest slot when the table is full. A datagram is logged
// once, as a short escaped prefix.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "audio/screens/calibration/ModalChildViewControllerDelegate.h"
#include "link/servers/ModalSpeakersChildViewControllerDelegate.h"
#include "link/servers/ModalUtilitiesChildViewControllerDelegate.h"
#include "link/servers/ModalSPLChildViewControllerDelegate.h"
#include "platform/Dispatch.h"
#include "platform/LogThrottle.h"

class QSocketNotifier;

namespace platform {
class ViewController;
}

// Receives every command whose first field is not exactly "CMD".
class ControlServerDelegate {
public:
    virtual ~ControlServerDelegate() = default;
    virtual void controlCommandReceived(const QStringList& fields) = 0;
};

class ControlServer : public QObject,
                      public ModalChildViewControllerDelegate,
                      public ModalSPLChildViewControllerDelegate,
                      public ModalSpeakersChildViewControllerDelegate,
                      public ModalUtilitiesChildViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 3737;
    static constexpr qint64 kReceiveSize = 9216;
    static constexpr int64_t kMaxDelaySeconds = 3600;
    static constexpr int kMaxPendingReplies = 32;
    static constexpr int kRepliesPerAddress = 4;
    static constexpr double kBurstDatagrams = 64;
    static constexpr double kDatagramsPerSecond = 32;
    static constexpr int kMaxSources = 256;  // addresses whose rate is followed
    static constexpr int kLoggedCharacters = 80;
    static constexpr int kDatagramsPerTurn = 4096;  // then the event loop turns, and reading goes on

    // 3737, or QUORVEX_CONTROL_PORT when that holds a port number (parallel test runs).
    static quint16 defaultPort();

    // init: makes the socket and starts (port 0 binds a free port).
    explicit ControlServer(quint16 port = defaultPort(), QObject* parent = nullptr);
    ~ControlServer() override;

    // Binds and starts receiving; false with errorString() when the port cannot be had.
    bool startControlServer();
    void stopControlServer();
    bool isRunning() const { return running_; }
    // The bound port (0 while not running), the address shown for it and the start error.
    quint16 port() const;
    QString host() const;
    QString errorString() const { return error_; }

    void setDelegate(ControlServerDelegate* d) { delegate_ = d; }
    ControlServerDelegate* delegate() const { return delegate_; }
    // The page whose presented child the dismiss operations close (guarded: it may go first).
    void setHostVC(platform::ViewController* vc);
    platform::ViewController* hostVC() const;
    // The sender of the most recent datagram.
    void setFromAddress(const QHostAddress& address, quint16 port);
    QHostAddress fromAddress() const { return fromAddress_; }
    quint16 fromPort() const { return fromPort_; }

    // "OK\n\r" to the given sender, only while a delegate is attached.
    void requestOKMessage(const QHostAddress& address, quint16 port);
    // Any text to the most recent sender (the reply path for a delegate).
    void sendControlResponse(const QString& text);
    static QStringList cmdArrayForMessage(const QString& text);
    // The seconds of field 2: leading white space and a sign allowed, digits up to the first
    // other character. None when there are no digits or the number does not fit 64 bits.
    static std::optional<int64_t> secondsField(const QString& field);

    // The text of a datagram as logged: its first kLoggedCharacters, control characters
    // escaped, and the full length when it was cut.
    static QString loggedText(const QString& text);

    // One datagram as the socket hands it over.
    void handleDatagram(const QByteArray& data, const QHostAddress& sender, quint16 senderPort);
    int pendingReplies() const { return int(pending_.size()); }

    void dismissChildModalVC(platform::ViewController* vc) override;
    void dismissSPLChildModalVC(int unused) override;
    void dismissSpeakersChildModalVC(bool animated) override;
    void dismissUtilitiesChildModalVC(bool animated) override;

    // The general settings' "Remote control" switch. On: makes the one server unless it
    // exists, with host as hostVC; false with the error when it could not bind (no server is
    // kept then). Off: stops and releases it. Either way twice is the same as once.
    static bool setControlServerEnabled(bool on, platform::ViewController* host = nullptr, QString* error = nullptr);
    static ControlServer* controlServerInstance();

private:
    void readPendingDatagrams();
    // A token bucket: `tokens` refilled at `rate` per second up to `burst`.
    struct Bucket {
        double tokens = 0;
        double last = 0;  // seconds
        bool take(double now, double burst, double rate);
    };
    // Whether a datagram from this address is let in now.
    bool admit(const QHostAddress& sender);
    void sendDatagram(const QByteArray& bytes, const QHostAddress& address, quint16 port);
    void closeSocket();
    struct Pending {
        QHostAddress address;
        quint16 port = 0;
        uint64_t order = 0;
        platform::DelayedCall call;
    };
    void dismissPresented();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    quint16 boundPort_ = 0;
    quint16 requestedPort_;
    bool running_ = false;
    QString error_;
    ControlServerDelegate* delegate_ = nullptr;
    QPointer<platform::ViewController> hostVC_;
    QHostAddress fromAddress_;
    quint16 fromPort_ = 0;
    std::vector<std::shared_ptr<Pending>> pending_;
    std::map<QByteArray, Bucket> sources_;
    Bucket allSources_;
    Bucket newcomers_;
    uint64_t nextOrder_ = 0;
    QElapsedTimer clock_;
    platform::LogThrottle dropLog_;
    int64_t dropped_ = 0;
};
