#pragma once
// The sound card as a Linux desktop has it: the sound server's sources and sinks (PulseAudio,
// or PipeWire through its PulseAudio interface), read and streamed with libpulse.
//
// The route follows the server's default source and sink (the user's choice in the desktop's
// sound settings) unless the session prefers an input, or --audio named a device. A sink's
// monitor is never taken for a microphone: it becomes the input only when named. Ports take
// their names, types, channels and data sources from the server (SoundDevice), the active port
// included. Every change the server reports is read again on the main thread, and a change of
// the devices or of the route (a device's active port too) posts one route change. On a server
// that may never report a new default to a connection it has (PipeWire's front, told by its
// name), the defaults are also asked every kDefaultsWatchSeconds on a connection of their own;
// elsewhere the program keeps its one connection for its whole life.
//
// The input gain is fixed: the source's volume is the user's, and the samples reach the meter
// as the server delivers them (a factor of ours would only lose the floor and hide the top).
//
// The main thread does not wait on the server while the program runs: the server's events are
// read with operations whose answers are taken on the main thread when they come, the state the
// screens read is the one those answers brought, and the port and output moves are sent without
// waiting. Only start-up, refreshNow and opening a stream wait, each within a second; what did
// not answer by then counts as failed, and a server that has left a question unanswered for a
// moment counts as not answering at once. A server that answers again after such a failure
// posts a route change (a new device, the route as it is), so that a screen that could not build
// its unit meanwhile builds it; a screen with its unit on the same input keeps it.
//
// Streams: one record and one playback stream of float samples on the route's devices, joined
// into the unit's one duplex cycle. A unit with input runs on the record stream; when the input
// is late and the playback buffer runs low, the playback stream's requests run cycles without
// input, so that a generator never waits for a microphone (an output-only unit runs on them
// alone). An input-only unit's playback stream stays corked until the unit writes sound. Their callbacks run on
// libpulse's mainloop thread (StreamCycle does the work there); underruns are counted there and logged from the main
// thread.
#include <atomic>
#include <memory>
#include <optional>

#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include "platform/Dispatch.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/SoundDevice.h"
#include "platform/audio/StreamCycle.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace platform {

class PulseAudioDevice final : public AudioDevice, public std::enable_shared_from_this<PulseAudioDevice> {
public:
    // server: a libpulse server string; empty for the user's server (PULSE_SERVER or the
    // desktop's). Never starts a server. Null with error when there is none to talk to.
    static std::shared_ptr<PulseAudioDevice> create(const QString& server, QString* error);
    ~PulseAudioDevice() override;

    // The server's devices as last read (sources without the sinks' monitors).
    QList<SoundDevice> sources() const;
    QList<SoundDevice> sinks() const;
    QString defaultSourceName() const { return snap_.defaultSource; }
    QString defaultSinkName() const { return snap_.defaultSink; }
    // Holds the route on the device of that server name or port name (a source becomes the
    // input, a sink the output). False when no device has that name.
    bool pinDevice(const QString& name);
    // Reads the server's state now, waiting within the bound, and posts a route change when the
    // devices or the route changed. The change handler reads without waiting (refreshLater).
    void refreshNow();
    // Whether the server has left a question unanswered for longer than kStalledMs.
    bool serverStalled() const;
    static constexpr int kStalledMs = 500;
    // Granted record fragment and playback target length in frames (0 before a stream opens).
    int grantedInputFrames() const { return grantedFrames_; }
    int grantedOutputFrames() const { return grantedOutputFrames_; }
    // How long the last stream open waited for the server to make its streams, in ms.
    int streamWaitMs() const { return streamWaitMs_; }
    // Playback underruns since the stream opened.
    int playbackUnderruns() const { return underruns_.load(std::memory_order_relaxed); }
    // The bound of every wait on the server.
    static constexpr int kServerWaitMs = 1000;
    // How often the defaults are asked between the server's announcements, on a server that may
    // never announce a new default to a connection it has (PipeWire's front, now and then).
    static constexpr double kDefaultsWatchSeconds = 2.0;

    // AudioDevice
    QString name() const override;
    AudioRouteDescription currentRoute() const override;
    QList<AudioPortDescription> availableInputs() const override;
    bool setPreferredInput(const QString& uid, QString* error) override;
    QString preferredInputUID() const override { return preferredInput_; }
    bool setPreferredDataSource(const QString& portUID, int dataSourceID, QString* error) override;
    bool setPreferredPolarPattern(const QString& portUID, int dataSourceID, const QString& pattern,
                                  QString* error) override;
    bool overrideOutputToSpeaker(bool speaker, QString* error) override;
    double hardwareSampleRate() const override { return rate_; }
    double applyPreferredSampleRate(double preferred) override;
    bool isInputAvailable() const override;
    bool isInputGainSettable() const override;
    float inputGain() const override;
    bool setInputGain(float gain, QString* error) override;
    bool openStream(const AudioStreamRequest& request, AudioDeviceClient* client, QString* error) override;
    bool startStream(QString* error) override;
    void stopStream() override;
    void closeStream() override;
    bool isStreamOpen() const override { return rec_ != nullptr || play_ != nullptr; }

    // libpulse callbacks (mainloop thread).
    void onServerEvent();
    void onContextState();
    void onStreamState(pa_stream* s);
    void onRead(pa_stream* s);
    void onWrite(pa_stream* s, size_t bytes);
    void writeOutput(const float* interleaved, int frames);
    void onUnderflow() { underruns_.fetch_add(1, std::memory_order_relaxed); }

private:
    struct Snapshot {
        QList<SoundDevice> sources;  // monitors included (isMonitor)
        QList<SoundDevice> sinks;
        QString defaultSource;
        QString defaultSink;
        bool staleDefaults = false;  // the server's connections may keep an old default (its name says)
        bool ok = false;
    };

    PulseAudioDevice() = default;
    bool connectContext(QString* error);  // (re)connects; mainloop running, not locked
    enum class Read { Ok, NoServer, TimedOut };
    // The device read (startReadLocked), waited for within the bound.
    Read readNow(Snapshot* out);
    // Mainloop locked: waits for the operation until the deadline; false (the operation
    // cancelled) when it did not finish.
    bool waitFor(pa_operation* op, const QDeadlineTimer& deadline) const;
    bool moveOutputToRoute();
    void logUnderruns();
    const SoundDevice* inputDevice() const;
    const SoundDevice* outputDevice() const;
    const SoundDevice* findDevice(const QList<SoundDevice>& list, const QString& uid) const;
    bool waitStreamsReady(QString* error);
    // The record stream's fragment: whole unit buffers (playTargetFrames: the playback
    // stream's buffer, 0 without one).
    uint32_t recordFragmentFrames(const AudioStreamRequest& request, uint32_t playTargetFrames) const;
    void scheduleRefresh();
    // The change handler's read: sent now, its answer applied on the main thread when it comes;
    // a lost connection is made again the same way.
    void refreshLater();
    void startReadLocked(uint64_t seq, bool waited = false);  // mainloop locked
    void readArrived(uint64_t seq, Snapshot next);
    void readUnanswered(uint64_t seq);
    void retryRefresh(double seconds);
    void applySnapshot(Snapshot next);      // the route change of a new state
    bool newContextLocked(QString* error);  // mainloop locked: connecting, not waited for
    void cancelReadLocked();
    void asked() const;     // a question went to the server
    void answered() const;  // an answer came (after a stall that failed something: answersAgain)
    // Mainloop locked: the server's silence failed something; a question is sent whose answer
    // tells when it is back.
    void stallMetLocked();
    void answersAgain();
    void probe();
    void probeLocked();
    // Asks the defaults on a connection of their own; a default other than the route's is read
    // as the server's announcement would have been.
    void watchDefaults();
    void watchDefaultsWhereNeeded();  // the watch runs on a server that needs it only
    void defaultsWatched(const QString& source, const QString& sink);
    struct PendingRead;
    struct DefaultsQuestion;
    std::vector<std::unique_ptr<DefaultsQuestion>> spent_;  // mainloop locked: answered, freed outside their callbacks
    std::unique_ptr<DefaultsQuestion> watch_;               // mainloop locked: the watch's last question
    RepeatingTimer defaultsWatch_;

    pa_threaded_mainloop* ml_ = nullptr;
    pa_context* ctx_ = nullptr;
    QString server_;
    std::weak_ptr<PulseAudioDevice> self_;
    Snapshot snap_;
    QString preferredInput_;
    QString pinnedInput_;
    QString pinnedOutput_;
    bool speakerOverride_ = false;
    double rate_ = 48000.0;
    std::atomic<bool> refreshQueued_{false};
    std::atomic<bool> contextWasReady_{false};
    DelayedCall refreshCall_;
    std::shared_ptr<PendingRead> read_;  // mainloop locked
    bool reconnecting_ = false;          // mainloop locked: a connection the change handler made
    uint64_t reconnectSeq_ = 0;          // mainloop locked: the read it makes once connected
    uint64_t readSeq_ = 0;               // main thread: the read whose answer counts
    DelayedCall readBound_;
    mutable std::atomic<qint64> askedAt_{0};  // ms on the monotonic clock of the oldest unanswered question
    mutable std::atomic<bool> stallMet_{false};
    bool probing_ = false;  // mainloop locked
    RepeatingTimer probeTimer_;

    pa_stream* rec_ = nullptr;
    pa_stream* play_ = nullptr;
    AudioDeviceClient* client_ = nullptr;
    StreamCycleBuffers cycle_;
    std::atomic<bool> running_{false};
    std::atomic<bool> streamFailed_{false};
    int grantedFrames_ = 0;
    int grantedOutputFrames_ = 0;
    bool playbackClock_ = false;   // output only: the playback stream's requests run the cycles
    bool lateInputFill_ = false;   // with input: they run cycles while the input is late
    long fillFrames_ = 0;          // frames played by such cycles, not yet taken back
    long inputIdleFrames_ = 0;     // frames played by them since the input last came
    bool fillingIn_ = false;       // such cycles are running
    bool outputOnDemand_ = false;  // the playback stream starts corked
    bool playCorked_ = false;      // mainloop thread (under the lock)
    std::atomic<int> underruns_{0};
    int underrunsLogged_ = 0;
    int streamWaitMs_ = 0;
    RepeatingTimer underrunLog_;
};

}  // namespace platform
