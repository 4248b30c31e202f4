#pragma once
// The hardware behind the audio session and the unit: PortAudio for real devices, or the
// virtual device. The session and the unit are the only callers; the rest of the system
// talks to them.
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "platform/audio/AudioTypes.h"

namespace platform {

// The unit's side of a running stream. Runs on the device's real-time thread, once per buffer:
// input holds inputChannels channels of frames float samples (-1..1), output has to be filled.
class AudioDeviceClient {
public:
    virtual ~AudioDeviceClient() = default;
    virtual void deviceCycle(const float* const* input, int inputChannels, float* const* output, int outputChannels,
                             int frames, double sampleTime) = 0;
};

struct AudioStreamRequest {
    double sampleRate = 48000.0;
    int framesPerBuffer = 960;
    int inputChannels = 2;   // 0: output only
    int outputChannels = 2;  // 0: input only
    // The session's measurement mode: the streams ask for the input as it is, with none of the
    // desktop's voice processing (echo cancellation and the like) put on them.
    bool measurement = false;
    // The output is played only once the unit writes sound into it (an input-only screen's
    // silent output holds no output device open).
    bool outputOnDemand = false;
    // The session's display interval: how late a buffer may reach the client (0: at once).
    double displayInterval = 0.0;
};

// Share of a display interval that the buffers handed over in one wake-up may span: every tick
// of the display then finds at least one wake-up's buffers.
inline constexpr double kDisplayWakeShare = 0.8;

// Whole buffers of bufferSeconds that fit in that share of the display interval (at least one;
// one without a display interval): a device's thread hands as many over per wake-up, each of
// the size asked and in order.
int displayBuffersPerWake(double bufferSeconds, double displayInterval);

// Session calls a backend may refuse (the virtual device scripts failures of each).
enum class AudioSessionCall {
    SetCategory,
    SetMode,
    SetActive,
    SetPreferredSampleRate,
    SetPreferredIOBufferDuration,
    SetPreferredInput,
    SetPreferredDataSource,
    SetPreferredPolarPattern,
    SetInputGain,
    OverrideOutputPort,
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    virtual QString name() const = 0;

    // Route: the current input and output ports, the inputs that could be chosen.
    virtual AudioRouteDescription currentRoute() const = 0;
    virtual QList<AudioPortDescription> availableInputs() const = 0;
    // Empty uid clears the preference.
    virtual bool setPreferredInput(const QString& uid, QString* error) = 0;
    virtual QString preferredInputUID() const = 0;
    virtual bool setPreferredDataSource(const QString& portUID, int dataSourceID, QString* error) = 0;
    virtual bool setPreferredPolarPattern(const QString& portUID, int dataSourceID, const QString& pattern,
                                          QString* error) = 0;
    virtual bool overrideOutputToSpeaker(bool speaker, QString* error) = 0;

    // Rates: the hardware applies a preferred rate when it can; the rate it then runs at.
    virtual double hardwareSampleRate() const = 0;
    virtual double applyPreferredSampleRate(double preferred) = 0;
    // Largest buffer the device hands to a client in one cycle.
    virtual int maxFramesPerBuffer() const { return 4096; }

    virtual bool isInputAvailable() const = 0;
    // Settable only where the gain is an analogue gain ahead of the converter that the program
    // may set without touching the user's own volume; a device never scales samples for it
    // (a factor on the samples loses the floor and hides the clip point).
    virtual bool isInputGainSettable() const = 0;
    virtual float inputGain() const = 0;
    virtual bool setInputGain(float gain, QString* error) = 0;
    virtual bool recordPermissionGranted() const { return true; }

    // Gate for the session's own calls; false (with error) refuses the call.
    virtual bool allowSessionCall(AudioSessionCall call, QString* error) { return true; }
    virtual void sessionActivated(bool active) {}

    // One stream at a time. stopStream returns only after a cycle in progress has returned.
    virtual bool openStream(const AudioStreamRequest& request, AudioDeviceClient* client, QString* error) = 0;
    virtual bool startStream(QString* error) = 0;
    virtual void stopStream() = 0;
    virtual void closeStream() = 0;
    virtual bool isStreamOpen() const = 0;
};

// The device in use (main thread). Until one is selected it is a silent virtual device that
// runs in real time.
AudioDevice& currentAudioDevice();
std::shared_ptr<AudioDevice> currentAudioDeviceShared();
// Replaces the device (tests, start-up). Call while no unit exists.
void setCurrentAudioDevice(std::shared_ptr<AudioDevice> device);

// Selects the device named by an --audio value: "" or "default" the sound server's default
// source and sink (without a server the sound card's default device through PortAudio, and
// the virtual device when there is none), a device name as audioDeviceList() prints it (the
// server's device name or its port name, or a PortAudio device name), or "virtual:..." (see
// VirtualAudioDevice::fromSpec). Returns false with error (and keeps the virtual device) when
// the value names nothing usable; the reason also goes to the log.
bool selectAudioDevice(const QString& option, QString* error = nullptr);
// Start-up hook: selectAudioDevice with the --audio option of this run.
bool selectAudioDeviceFromOptions(QString* error = nullptr);
// The devices there are, one line each, as --list-audio prints them.
QStringList audioDeviceList();

}  // namespace platform
