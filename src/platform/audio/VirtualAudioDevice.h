#pragma once
// A sound card of our own: input from a tone, noise, a WAV file, silence, or the output looped
// back with a gain; ports, rates, input gain and failures scripted by tests; route changes and
// interruptions injected. Runs paced in real time on its own thread, free-running as fast as it
// can on its own thread, or stepped by hand (step() runs the cycles on the caller's thread).
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QList>
#include <QString>

#include "platform/audio/AudioDevice.h"

namespace platform {

class VirtualAudioDevice final : public AudioDevice {
public:
    enum class Pacing { RealTime, FreeRunning, Stepped };
    enum class Source { Silence, Tone, Noise, WavFile, Loopback };

    VirtualAudioDevice();
    ~VirtualAudioDevice() override;

    // Parses the part of an --audio value after "virtual:": comma-separated items
    // sine=HZ, dbfs=DB, noise=DB, wav=FILE, silence, loopback, gain=DB, rate=HZ, refuse=HZ,
    // channels=N, stepped, free. Empty: silence. Null with error on a bad item.
    static std::shared_ptr<VirtualAudioDevice> fromSpec(const QString& spec, QString* error);

    // Input source (may change while running; a WAV file only while no stream runs).
    void setSilence();
    void setTone(double frequencyHz, double dbfs);                   // dBFS of the peak (0 dBFS: full-scale sine)
    void setNoise(double dbfs);                                      // white noise with the rms of a sine of that dBFS
    bool setWavFile(const QString& path, QString* error = nullptr);  // looped; channels repeat
    // Largest WAV input: samples over all channels (256 MB of floats, 11 minutes of stereo at
    // 48 kHz), and channels. A larger file is refused with a message naming it.
    static constexpr long long kMaxWavSamples = 64LL * 1024 * 1024;
    static constexpr int kMaxWavChannels = 64;
    void setLoopback(double gainDb);  // the last output buffer, delayed by one buffer
    Source source() const { return source_.load(); }

    // Ports. The current input is the preferred input when it is available, else the first.
    static AudioPortDescription makePort(const QString& type, const QString& name, const QString& uid, int channels);
    void setInputPorts(const QList<AudioPortDescription>& inputs);
    void setOutputPorts(const QList<AudioPortDescription>& outputs);
    // Replaces the ports and posts a route change with the reason and the previous route.
    void changeRoute(const QList<AudioPortDescription>& inputs, const QList<AudioPortDescription>& outputs, int reason);
    void injectRouteChange(int reason);
    void injectInterruption(bool began, bool shouldResume = true);

    // Rates: the hardware runs at a supported rate; a refused rate is never applied.
    void setHardwareSampleRate(double rate);
    void refuseSampleRate(double rate);
    void setSupportedSampleRates(const QList<double>& rates);  // empty: any positive rate

    // Its samples never follow the gain, so the gain is fixed unless a test stands the device in
    // for a route with an analogue gain of its own.
    void setInputGainSettable(bool settable);
    void setInputAvailable(bool available);
    void setRecordPermission(bool granted);
    // Scripted failures: the call fails until cleared.
    void setFailing(AudioSessionCall call, bool fail);
    void setStreamFailures(bool failOpen, bool failStart);

    // Real-time pacing wakes no more often than this, nor (with a display interval) more often
    // than displayBuffersPerWake gives; shorter buffers run several per wake-up.
    static constexpr double kMinWakeSeconds = 0.02;
    // Buffers of that duration run per wake-up (at least one).
    static int buffersPerWake(double bufferSeconds, double displayInterval);
    void setPacing(Pacing pacing);  // before a stream starts
    Pacing pacing() const { return pacing_.load(); }
    // Stepped pacing: runs whole buffers covering `frames` frames (the last may be shorter) on
    // this thread; returns the frames run (0 when no stream runs).
    int step(int frames);

    // Output capture for tests: keeps the first `frames` frames of each output channel played
    // from now on (allocated here, filled without allocation).
    void captureOutput(int frames);
    std::vector<float> capturedOutput(int channel) const;

    int64_t framesProcessed() const { return framesProcessed_.load(); }
    int cyclesRun() const { return cycles_.load(); }
    const AudioStreamRequest& streamRequest() const { return request_; }

    // AudioDevice
    QString name() const override { return QStringLiteral("Virtual"); }
    AudioRouteDescription currentRoute() const override;
    QList<AudioPortDescription> availableInputs() const override;
    bool setPreferredInput(const QString& uid, QString* error) override;
    QString preferredInputUID() const override;
    bool setPreferredDataSource(const QString& portUID, int dataSourceID, QString* error) override;
    bool setPreferredPolarPattern(const QString& portUID, int dataSourceID, const QString& pattern,
                                  QString* error) override;
    bool overrideOutputToSpeaker(bool speaker, QString* error) override;
    double hardwareSampleRate() const override;
    double applyPreferredSampleRate(double preferred) override;
    bool isInputAvailable() const override;
    bool isInputGainSettable() const override;
    float inputGain() const override;
    bool setInputGain(float gain, QString* error) override;
    bool recordPermissionGranted() const override;
    bool allowSessionCall(AudioSessionCall call, QString* error) override;
    bool openStream(const AudioStreamRequest& request, AudioDeviceClient* client, QString* error) override;
    bool startStream(QString* error) override;
    void stopStream() override;
    void closeStream() override;
    bool isStreamOpen() const override;
    int maxFramesPerBuffer() const override { return kMaxFrames; }

    bool speakerOverride() const;

private:
    static constexpr int kMaxFrames = 4096;
    bool rateAllowed(double rate) const;
    int currentInputIndexLocked() const;
    void runCycle(int frames);  // audio thread
    void fillInput(int frames);
    void threadMain();
    bool failing(AudioSessionCall call, QString* error) const;

    mutable std::mutex mutex_;  // ports and settings (never taken on the audio thread)
    QList<AudioPortDescription> inputs_;
    QList<AudioPortDescription> outputs_;
    QString preferredUID_;
    bool speakerOverride_ = false;
    double hwRate_ = 48000.0;
    std::set<double> refused_;
    QList<double> supported_;
    bool gainSettable_ = false;
    float gain_ = 0.5f;
    bool inputAvailable_ = true;
    bool permission_ = true;
    std::set<AudioSessionCall> failing_;
    bool failOpen_ = false;
    bool failStart_ = false;
    std::atomic<Pacing> pacing_{Pacing::RealTime};

    // Source parameters read by the audio thread.
    std::atomic<Source> source_{Source::Silence};
    std::atomic<double> toneFrequency_{1000.0};
    std::atomic<double> toneAmplitude_{0.1};
    std::atomic<double> noiseAmplitude_{0.0};
    std::atomic<double> loopbackGain_{1.0};
    std::vector<float> wav_;  // interleaved
    int wavChannels_ = 0;
    size_t wavPos_ = 0;
    double tonePhase_ = 0.0;
    uint32_t noiseState_ = 0x12345678u;

    // Stream.
    AudioStreamRequest request_;
    AudioDeviceClient* client_ = nullptr;
    bool open_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
    // The paced thread waits on this between wake-ups, so a stop (which posts it) ends its wait
    // at once. A semaphore rather than a condition variable: a wake-up then takes no lock, and
    // no second system call to hand one back.
    sem_t wake_;
    std::atomic<int> inCycle_{0};  // a cycle is running (stop waits for it to end)
    std::vector<float> inStorage_, outStorage_, loopStorage_;
    std::vector<float*> inPtrs_, outPtrs_;
    int inChannels_ = 0;
    int outChannels_ = 0;
    double sampleTime_ = 0.0;
    std::atomic<int64_t> framesProcessed_{0};
    std::atomic<int> cycles_{0};

    std::vector<std::vector<float>> capture_;
    std::atomic<int> captureFrames_{0};
    int captureCapacity_ = 0;
};

}  // namespace platform
