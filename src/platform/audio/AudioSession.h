#pragma once
// The process's audio session: category and mode, activation, preferred and actual rate and
// buffer duration, channel counts, the route with its ports, input selection and input gain.
// Main thread only. Route changes and interruptions are posted through
// NotificationCenter::defaultCenter() with the session as object.
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioTypes.h"

namespace platform {

enum class AudioSessionCategory { Ambient, SoloAmbient, Playback, Record, PlayAndRecord };
enum class AudioSessionMode { Default, Measurement };

// Category options (bits).
enum : uint32_t {
    kAudioSessionCategoryOptionMixWithOthers = 0x1,
    kAudioSessionCategoryOptionDuckOthers = 0x2,
    kAudioSessionCategoryOptionAllowBluetooth = 0x4,
    kAudioSessionCategoryOptionDefaultToSpeaker = 0x8,
    kAudioSessionCategoryOptionAllowBluetoothA2DP = 0x20,
    kAudioSessionCategoryOptionAllowAirPlay = 0x40,
};

enum class AudioSessionPortOverride { None, Speaker };

// Route-change notification: userInfo kAudioSessionRouteChangeReasonKey (int, reason below)
// and kAudioSessionRouteChangePreviousRouteKey (text of the previous route). The reason is also
// given under kAudioSessionOutputDeviceDidChangeReasonKey.
inline const QString kAudioSessionRouteChangeNotification = QStringLiteral("AVAudioSessionRouteChangeNotification");
inline const QString kAudioSessionRouteChangeReasonKey = QStringLiteral("AVAudioSessionRouteChangeReasonKey");
inline const QString kAudioSessionRouteChangePreviousRouteKey =
    QStringLiteral("AVAudioSessionRouteChangePreviousRouteKey");
inline const QString kAudioSessionOutputDeviceDidChangeReasonKey = QStringLiteral("OutputDeviceDidChange_Reason");
enum AudioSessionRouteChangeReason : int {
    AudioSessionRouteChangeReasonUnknown = 0,
    AudioSessionRouteChangeReasonNewDeviceAvailable = 1,
    AudioSessionRouteChangeReasonOldDeviceUnavailable = 2,
    AudioSessionRouteChangeReasonCategoryChange = 3,
    AudioSessionRouteChangeReasonOverride = 4,
    AudioSessionRouteChangeReasonWakeFromSleep = 6,
    AudioSessionRouteChangeReasonNoSuitableRouteForCategory = 7,
    AudioSessionRouteChangeReasonRouteConfigurationChange = 8,
};

// Interruption notification: userInfo kAudioSessionInterruptionTypeKey (1 began, 0 ended) and,
// when it ended, kAudioSessionInterruptionOptionKey (1: the session should resume).
inline const QString kAudioSessionInterruptionNotification = QStringLiteral("AVAudioSessionInterruptionNotification");
inline const QString kAudioSessionInterruptionTypeKey = QStringLiteral("AVAudioSessionInterruptionTypeKey");
inline const QString kAudioSessionInterruptionOptionKey = QStringLiteral("AVAudioSessionInterruptionOptionKey");
enum : int {
    AudioSessionInterruptionTypeEnded = 0,
    AudioSessionInterruptionTypeBegan = 1,
    AudioSessionInterruptionOptionShouldResume = 1,
};

class AudioSession {
public:
    static AudioSession& sharedInstance();

    // Failures return false and, when error is given, a description for the log.
    bool setCategory(AudioSessionCategory category, AudioSessionMode mode, uint32_t options, QString* error = nullptr);
    bool setCategory(AudioSessionCategory category, uint32_t options, QString* error = nullptr);
    bool setMode(AudioSessionMode mode, QString* error = nullptr);
    AudioSessionCategory category() const { return category_; }
    AudioSessionMode mode() const { return mode_; }
    uint32_t categoryOptions() const { return options_; }
    static QString modeName(AudioSessionMode mode);
    static QString categoryName(AudioSessionCategory category);

    bool setActive(bool active, QString* error = nullptr);
    bool isActive() const { return active_; }

    // The device may refuse a rate: sampleRate() is then the rate it runs at.
    bool setPreferredSampleRate(double rate, QString* error = nullptr);
    double preferredSampleRate() const { return preferredRate_; }
    double sampleRate() const;

    bool setPreferredIOBufferDuration(double seconds, QString* error = nullptr);
    double preferredIOBufferDuration() const { return preferredDuration_; }
    double IOBufferDuration() const;
    // How often the screen that measures shows what it reads (0: no pace of a display). A device
    // without a clock of its own (the virtual one) hands its buffers over no more often than that
    // display needs; a sound card's buffers come as its clock gives them.
    void setDisplayInterval(double seconds) { displayInterval_ = seconds > 0.0 ? seconds : 0.0; }
    double displayInterval() const { return displayInterval_; }
    // Frames per buffer at the current rate for the preferred duration (at least 16, at most
    // the device's largest buffer).
    int framesPerBuffer() const;

    int inputNumberOfChannels() const;
    int outputNumberOfChannels() const;
    int maximumInputNumberOfChannels() const;
    int maximumOutputNumberOfChannels() const;

    AudioRouteDescription currentRoute() const;
    QList<AudioPortDescription> availableInputs() const;
    bool setPreferredInput(const AudioPortDescription* port, QString* error = nullptr);  // null clears
    std::optional<AudioPortDescription> preferredInput() const;
    bool setPreferredDataSource(const AudioPortDescription& port, const AudioDataSourceDescription* source,
                                QString* error = nullptr);
    bool setPreferredPolarPattern(const AudioPortDescription& port, const AudioDataSourceDescription& source,
                                  const QString& pattern, QString* error = nullptr);
    bool overrideOutputAudioPort(AudioSessionPortOverride port, QString* error = nullptr);

    bool isInputAvailable() const;
    bool isInputGainSettable() const;
    float inputGain() const;
    // Values outside 0..1 are refused.
    bool setInputGain(float gain, QString* error = nullptr);

    // The completion runs on the main thread.
    void requestRecordPermission(std::function<void(bool granted)> completion);

    // Back to the state of a new process (tests).
    void reset();

    // Posts the session's notifications (backends).
    void postRouteChange(int reason, const AudioRouteDescription& previousRoute);
    void postInterruption(bool began, bool shouldResume);

private:
    AudioSession() = default;
    AudioDevice& device() const { return currentAudioDevice(); }

    AudioSessionCategory category_ = AudioSessionCategory::SoloAmbient;
    AudioSessionMode mode_ = AudioSessionMode::Default;
    uint32_t options_ = 0;
    bool active_ = false;
    double preferredRate_ = 0.0;
    double preferredDuration_ = 0.0;
    double displayInterval_ = 0.0;
};

}  // namespace platform
