#pragma once
// The sound card as a Linux desktop has it: the sound server's sources and sinks (PulseAudio,
// or PipeWire through its PulseAudio interface), read and streamed with libpulse.
//
// The route follows the server's default source and sink (the user's choice in the desktop's
// sound settings) unless the session prefers an input, or --audio named a device. Ports take
// their names, types, channels and data sources from the server (SoundDevice); the input gain
// is the source's volume. Every change the server reports is read again on the main thread, and
// a change of the devices or of the route posts one route change.
//
// Streams: one record and one playback stream of float samples on the route's devices, joined
// into the unit's one duplex cycle: the record stream drives it (the output of each cycle is
// written to the playback stream), or the playback stream's requests when there is no input.
// Their callbacks run on libpulse's mainloop thread (StreamCycle does the work there).
#include <atomic>
#include <memory>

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
    // Reads the server's state now (the change handler does this after every server event)
    // and posts a route change when the devices or the route changed.
    void refreshNow();
    // Granted record fragment in frames (0 before a stream opens).
    int grantedInputFrames() const { return grantedFrames_; }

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

private:
    struct Snapshot {
        QList<SoundDevice> sources;  // monitors included (isMonitor)
        QList<SoundDevice> sinks;
        QString defaultSource;
        QString defaultSink;
        bool ok = false;
    };

    PulseAudioDevice() = default;
    bool connectContext(QString* error);  // (re)connects; mainloop running, not locked
    bool readSnapshot(Snapshot* out) const;
    void waitFor(pa_operation* op) const;  // mainloop locked
    const SoundDevice* inputDevice() const;
    const SoundDevice* outputDevice() const;
    const SoundDevice* findDevice(const QList<SoundDevice>& list, const QString& uid) const;
    bool waitStreamsReady(QString* error);
    void scheduleRefresh();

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

    pa_stream* rec_ = nullptr;
    pa_stream* play_ = nullptr;
    AudioDeviceClient* client_ = nullptr;
    StreamCycleBuffers cycle_;
    std::atomic<bool> running_{false};
    std::atomic<bool> streamFailed_{false};
    int grantedFrames_ = 0;
};

}  // namespace platform
