#pragma once
// The one wireless-link object. It advertises the link's service through its listening server,
// offers a peer picker, and keeps the first connection in either direction: an incoming peer is
// held until the user accepts it (its bytes wait in a small buffer, then in the network; it is
// refused when not answered in time), and a peer chosen in the picker is linked once its audio
// set-up arrives. Packets from the peer turn into calibration, audio set-up
// and remote audio (read by the audio thread through RemoteAudioFeed); generator commands and
// packets go the other way. Everything but the sample readers and the upload runs on the main
// thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QTcpSocket>
#include <QString>

#include "link/LinkPicker.h"
#include "audio/engine/LinkPeer.h"
#include "audio/engine/RemoteAudioFeed.h"
#include "link/RemoteSampleRing.h"
#include "link/wireless/QServer.h"
#include "link/wireless/QvwPacket.h"
#include "link/wireless/QvwPacketReader.h"
#include "link/wireless/RemoteGenCommand.h"
#include "platform/Dispatch.h"
#include "platform/LogThrottle.h"
#include "platform/NotificationCenter.h"

class QTcpSocket;
class QWidget;
namespace platform {
class Alert;
class ViewController;
class ServiceResolver;
}  // namespace platform

inline constexpr const char* kLinkServiceType = "_generator._tcp.";
inline constexpr const char* kLinkServiceDomain = "local.";

// Decides whether an incoming peer may link; answer(true) links it, answer(false) refuses it.
// The default asks the user.
using LinkPeerApprover =
    std::function<void(const QHostAddress& address, quint16 port, std::function<void(bool)> answer)>;

class StreamComm : public QObject,
                   public QServerDelegate,
                   public LinkPickerDelegate,
                   public RemoteAudioFeed,
                   public LinkPeer {
    Q_OBJECT
public:
    StreamComm();
    ~StreamComm() override;

    // ---- Set-up and shut-down
    // Stores the presenting screen, observes "cancelQserverPicker", starts the server when none
    // runs and presents the picker.
    void setup(platform::ViewController* vc, QWidget* view);
    void prepareForConnection();
    void setupForNewGame();
    void presentPicker();
    void startPicker();
    void dismissPicker();
    void dismissThePicker();
    void shutdownAll();

    // ---- Connection
    void openStreams();
    void closeStreams();
    void postDisconnectNotice();
    // Connected: this object is the shared link, the peer is accepted and both directions are open.
    static bool streamIsActive();
    static bool sampleRateTestingEnabled();
    static void disableSampleRateTest(uint8_t flag);
    // Replaces the prompt for incoming peers (tests; nullptr restores the prompt).
    static void setPeerApprover(LinkPeerApprover approver);
    // What a held peer may have buffered before the link stops reading it, and how long it may
    // wait for the user's answer.
    static constexpr qint64 kHeldPeerBufferBytes = 64 * 1024;
    static constexpr double kHeldPeerTimeLimitSeconds = 30.0;
    // The peer's audio set-up must lie within what the audio path plays.
    static constexpr uint32_t kMinPeerSampleRate = 8000;
    static constexpr uint32_t kMaxPeerSampleRate = 768000;
    static constexpr uint32_t kMaxPeerChannels = 2;
    // An address the user refused (or left unanswered) is refused unasked for this long; the
    // user may still choose it in the picker.
    static constexpr double kRefusedQuietSeconds = 300.0;
    // Incoming peers that wait, one per address, while another is asked about.
    static constexpr size_t kWaitingPeersMax = 4;
    // How long a peer chosen in the picker has to connect and send its audio set-up.
    static constexpr double kConnectTimeLimitSeconds = 30.0;
    // Shortens the held peer's time limit (tests; 0 restores it).
    static void setHeldPeerTimeLimitForTesting(double seconds);

    // ---- Receive path
    void setCurrentMinAudioSamples(int32_t index);
    void resetAudio();
    void resetPackets();
    void clearErrors();
    void cleanTheWirelessBuffer();
    QString currentQvwRemoteStats();
    // Feeds received bytes as the socket would (the link reads its socket itself).
    void receiveBytes(const uint8_t* bytes, size_t len);

    // ---- Sending
    // Writes bytes to the peer; a short write restarts the link. False when not connected.
    bool send(const uint8_t* bytes, int count);
    bool sendAtCmd(const uint8_t* bytes, int count);
    void checkCommandCapability();
    // A packet of that type (number 0) with a copy of the payload, written in one write. False
    // for a payload over 32,767 bytes or without a link.
    bool sendPacketWithType(uint32_t typeWord, const uint8_t* data, size_t len);
    bool sendStructuredPacketToReceiver(const QvwPacket& packet);
    // Appends a copy of a complete packet to the send queue and writes the queue.
    void queueQvwPacket(const QvwPacket& packet);
    void sendPendingPackets();
    bool sendPacket(const QvwPacket* packet);
    // Uploads a WAV file into a slot of the peer's player, each packet acknowledged. Blocks:
    // call it on a thread other than the main thread. True when every packet was acknowledged.
    bool sendWavFileAtPath(const QString& path, int32_t slot);
    void prepareForAck();
    bool waitForAckWithTimeout(double seconds);
    static uint32_t crc32ForData(const QByteArray& data);

    // ---- RemoteAudioFeed (audio thread)
    bool running() const override;
    int32_t nextSample32() override { return ring_.next32(); }
    int16_t nextSample16() override { return ring_.next16(); }
    float calOffsetDb() const override { return remoteCalOffsetDb_.load(std::memory_order_relaxed); }
    void scheduleBufferClean(float seconds) override;

    // ---- Fields other subsystems read
    uint32_t qvwChannels() const { return channels_; }
    uint32_t qvwBytesPerChannel() const { return bytesPerChannel_; }
    uint32_t qvwSampleRate() const { return sampleRate_; }
    uint32_t qvwCompEnabled() const override { return compEnabled_; }
    uint32_t qvwGlobalMicType() const { return globalMicType_; }
    uint32_t qvwiOSMajorVersion() const override { return iosMajorVersion_; }
    QString remoteMicName() const override { return remoteMicName_; }
    QString compFilepath() const { return compFilepath_; }
    QString sericeName() const { return sericeName_; }
    QString calString() const { return calString_; }
    bool audioHeaderLoaded() const override { return audioHeaderLoaded_.load(std::memory_order_acquire); }
    bool remoteAudioRunning() const override { return remoteAudioRunning_.load(std::memory_order_acquire); }
    bool remoteAudioPaused() const { return ring_.paused(); }
    bool commandWindowOpen() const override { return commandWindowOpen_.load(std::memory_order_acquire); }
    int32_t minAudioSamples() const { return ring_.minSamples(); }
    int32_t minAudioSamplesIndex() const { return minAudioSamplesIndex_; }
    uint32_t audioSamplesAvailable() const { return ring_.available(); }
    int32_t samplesReceived() const { return samplesReceived_; }
    int32_t skips() const { return reader_.skips(); }
    int32_t nPacketsSent() const { return nPacketsSent_; }
    int32_t curPacketSize() const { return curPacketSize_; }
    int32_t capabilitySupported() const { return capabilitySupported_; }
    // The peer has sent checked packets on this connection: its bytes are never commands.
    bool peerSpeaksPackets() const { return peerSpeech_ == PeerSpeech::Packets; }
    int wifiType() const { return wifiType_; }
    void setWifiType(int t) { wifiType_ = t; }
    int streamOpenCount() const { return streamOpenCount_; }
    bool streamsOpened() const { return streamsOpened_; }
    bool hasStreams() const { return socket_ != nullptr; }
    bool peerAccepted() const { return peerAccepted_; }
    // An incoming peer waits for the user's answer.
    bool hasHeldPeer() const { return held_ != nullptr; }
    // A peer chosen in the picker is being connected (its set-up has not arrived yet).
    bool connecting() const { return outgoingPending_; }
    bool enableRemoteGeneratorControl() const { return enableRemoteGeneratorControl_; }
    QServer* server() const { return server_.get(); }
    LinkPicker* picker() const { return picker_; }
    const QString& qvwRemoteStats() const { return qvwRemoteStats_; }

    // The generator that received commands reach (none: they are consumed and dropped).
    void setDelegate(StreamGenDelegate* d);
    StreamGenDelegate* delegate() const { return delegate_; }

    // State setters for the receive path and for tests of the screens that read it.
    void setAudioSetup(uint32_t compEnabled, uint32_t globalMicType, uint32_t iosMajorVersion);
    void clearAudioSetup();
    void setRemoteAudioRunning(bool running) { remoteAudioRunning_.store(running, std::memory_order_release); }
    void setRemoteMicName(const QString& name) { remoteMicName_ = name; }
    void setCommandWindowOpen(bool open) { commandWindowOpen_.store(open, std::memory_order_release); }

    // ---- QServerDelegate
    void serverDidStart(QServer*) override;
    void serverDidStopWithError(QServer*, int code, const QString& message) override;
    QObject* connectionForSocket(QServer*, QTcpSocket* socket) override;
    void serverCloseConnection(QServer*, QObject* connection) override;

    // ---- LinkPickerDelegate
    void pickerConnectToService(LinkPicker* picker, const platform::ServiceInfo& service) override;
    void pickerDidCancelConnect(LinkPicker* picker) override;

private:
    void adoptSocket(QTcpSocket* socket, bool accepted);
    void holdPeer(QTcpSocket* socket);
    void acceptHeldPeer();
    // Refuses the held peer; `remember` keeps its address refused for a while.
    void dropHeldPeer(const char* why, bool remember = false);
    void waitPeer(QTcpSocket* socket);
    void askNextWaitingPeer();
    void dropWaitingPeers();
    bool addressRefused(const QString& address);
    void outgoingFailed(const QString& reason);
    void completeOutgoingLink();
    void streamOpenCompleted();
    void linkEstablished(bool resetReader);
    void streamEnded();
    // Ends the connection over what the peer sent: the picker says why for a chosen peer.
    void linkFailed(const QString& reason);
    // An accepted peer's audio has started: now the link says it is active.
    void audioArrived();
    void sayAudioStopped();
    void readAvailable();
    void applyPacket(const QvwReceivedPacket& p);
    bool applyCalibration(const std::vector<uint8_t>& payload);
    bool applyAudioSetup(const std::vector<uint8_t>& payload);
    bool applyAudioData(const QvwReceivedPacket& p);
    void handleLinkCommand(uint8_t code, uint8_t arg);
    void updateGeneratorGate();
    bool writeAll(const uint8_t* bytes, qint64 len);
    void readInCommandWindow(const uint8_t* bytes, size_t len);
    void closeCommandWindow();

    platform::ViewController* theVC_ = nullptr;
    QWidget* theView_ = nullptr;
    platform::ObserverSet observers_;

    // Receive
    QvwPacketReader reader_;
    RemoteSampleRing ring_;
    std::vector<uint8_t> decompressed_;
    bool isProcessingPacket_ = false;
    // Why the peer's last set-up was refused; the link fails once the packet loop has returned.
    QString setupRefusal_;
    bool doCleanAudio_ = false;
    std::atomic<bool> remoteAudioRunning_{false};
    std::atomic<bool> audioHeaderLoaded_{false};
    std::atomic<bool> commandWindowOpen_{false};
    std::atomic<float> remoteCalOffsetDb_{0.0f};
    int32_t minAudioSamplesIndex_ = 0;
    int32_t samplesReceived_ = 0;
    uint32_t channels_ = 0, bytesPerChannel_ = 0, sampleRate_ = 0, compEnabled_ = 0, globalMicType_ = 0,
             iosMajorVersion_ = 0;
    QString calString_, remoteMicName_, compFilepath_, qvwRemoteStats_;
    RemoteGenCommandDecoder commands_;
    platform::DelayedCall capabilityWindow_;
    // What the peer of this connection has shown it speaks: packets (any checked packet) keep
    // its bytes away from the command decoder; commands are read only after it answered the
    // capability query.
    enum class PeerSpeech { Unknown, Packets, Commands };
    PeerSpeech peerSpeech_ = PeerSpeech::Unknown;
    // The first bytes of an open window, until they tell which the peer speaks.
    std::vector<uint8_t> windowBytes_;
    int32_t capabilitySupported_ = 0;
    bool enableRemoteGeneratorControl_ = false;
    StreamGenDelegate* delegate_ = nullptr;

    // Send
    std::vector<std::unique_ptr<QvwPacket>> qvwPackets_;
    int32_t nPacketsSent_ = 0;
    int32_t curPacketSize_ = 0;
    std::atomic<bool> waitingForAck_{false};
    QSemaphore ackSemaphore_;

    // Connection
    int wifiType_ = 0;
    bool streamsOpened_ = false;
    int streamOpenCount_ = 0;
    bool peerAccepted_ = false;
    QString sericeName_;
    QPointer<QTcpSocket> socket_;
    bool outgoingPending_ = false;
    // An accepted incoming peer keeps the picker up until its audio runs; once that was said,
    // its end is said too.
    bool awaitingAudio_ = false;
    bool audioAnnounced_ = false;
    platform::DelayedCall connectLimit_;
    QPointer<QTcpSocket> held_;
    QString heldAddress_;
    std::vector<QPointer<QTcpSocket>> waiting_;
    // Refused addresses and until when (on the timer queue's clock); a few dozen at most.
    std::map<QString, double> refusedUntil_;
    platform::LogThrottle refusedLog_;
    std::shared_ptr<platform::Alert> heldQuestion_;
    platform::DelayedCall heldLimit_;
    std::unique_ptr<QServer> server_;
    std::unique_ptr<platform::ServiceResolver> resolver_;
    LinkPicker* picker_ = nullptr;
    QPointer<QObject> pickerObject_;
};

// The one link object, none until the wireless link is first used; never released. The audio
// engine asks it through AudioServices::link (LinkPeer), which the start-up points here.
inline StreamComm* streamCommInstance = nullptr;
// Bit 0 set: the input-source list does not compare the peer's sample rate with its own.
inline std::atomic<uint8_t> sampleRateTestDisabled{0};

// The link's statistics text for the meters' diagnostic labels; empty without an active link.
QString linkStatisticsText();

// The generator commands; each sends nothing without a connected link.
void sendRemoteGenOnState(int32_t on);
void sendRemoteGenFrequency(double hz);
void sendRemoteGenLevel(double level);
void sendRemoteGenOutputMode(int32_t mode);
void sendRemoteGenSignalType(int32_t type);
void sendRemoteGenOctaveMode(int32_t mode);
void sendRemoteBitDepth(int32_t flag);
void sendRemoteCompression(int32_t flag);
// The play-file commands, only while the link is active.
void loadRemotePlayFile(const QString& name);
void loadRemoteLoopingFile(const QString& name);
