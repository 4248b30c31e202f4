/*
 * Keeps the session's settings and forwards hardware questions to whichever audio device is
 * current at the time of the call. Setters that a backend may refuse first pass the device's
 * allowSessionCall() gate and change state only afterwards, so a refused call leaves the earlier
 * settings in force. Rates, channel counts and routes are read from the device on each call, not
 * cached, and buffer sizes are computed from the stored duration and the device's present rate.
 * Route changes and interruptions go out through the notification center.
 */
#include "platform/audio/AudioSession.h"

#include <algorithm>
#include <cmath>

#include <QVariantMap>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

namespace platform {

namespace {
// Callers may pass a null error when they need only the result.
void setError(QString* error, const QString& text) {
    if (error) *error = text;
}
}  // namespace

AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

QString AudioSession::modeName(AudioSessionMode mode) {
    return mode == AudioSessionMode::Measurement ? QStringLiteral("AVAudioSessionModeMeasurement")
                                                 : QStringLiteral("AVAudioSessionModeDefault");
}

QString AudioSession::categoryName(AudioSessionCategory category) {
    switch (category) {
    case AudioSessionCategory::Ambient:
        return QStringLiteral("AVAudioSessionCategoryAmbient");
    case AudioSessionCategory::SoloAmbient:
        return QStringLiteral("AVAudioSessionCategorySoloAmbient");
    case AudioSessionCategory::Playback:
        return QStringLiteral("AVAudioSessionCategoryPlayback");
    case AudioSessionCategory::Record:
        return QStringLiteral("AVAudioSessionCategoryRecord");
    case AudioSessionCategory::PlayAndRecord:
        return QStringLiteral("AVAudioSessionCategoryPlayAndRecord");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return {};
}

// Category, mode and options change together or not at all, behind a single SetCategory check; the
// SetMode gate is not asked.
bool AudioSession::setCategory(AudioSessionCategory category, AudioSessionMode mode, uint32_t options, QString* error) {
    if (!device().allowSessionCall(AudioSessionCall::SetCategory, error)) return false;
    category_ = category;
    mode_ = mode;
    options_ = options;
    return true;
}

// Passes the present mode on, so a measurement mode set earlier survives a change of category.
bool AudioSession::setCategory(AudioSessionCategory category, uint32_t options, QString* error) {
    return setCategory(category, mode_, options, error);
}

bool AudioSession::setMode(AudioSessionMode mode, QString* error) {
    if (!device().allowSessionCall(AudioSessionCall::SetMode, error)) return false;
    mode_ = mode;
    return true;
}

// A stored preferred rate is applied again on activation, because the device may have been
// replaced or changed rate since it was set. This happens before sessionActivated(), so the device
// already has the rate request when it learns of the activation. Deactivating leaves the rate
// alone.
bool AudioSession::setActive(bool active, QString* error) {
    if (!device().allowSessionCall(AudioSessionCall::SetActive, error)) return false;
    active_ = active;
    if (active && preferredRate_ > 0.0) device().applyPreferredSampleRate(preferredRate_);
    device().sessionActivated(active);
    return true;
}

bool AudioSession::setPreferredSampleRate(double rate, QString* error) {
    // The first test rejects zero, negatives and NaN, the second infinity.
    if (!(rate > 0.0) || !std::isfinite(rate)) {
        setError(error, QStringLiteral("invalid sample rate %1").arg(rate));
        return false;
    }
    if (!device().allowSessionCall(AudioSessionCall::SetPreferredSampleRate, error)) return false;
    // Stores the rate asked for, even if the device settles on another; sampleRate() reports the
    // real one.
    preferredRate_ = rate;
    device().applyPreferredSampleRate(rate);
    return true;
}

double AudioSession::sampleRate() const { return device().hardwareSampleRate(); }

// Only stores the wish. It takes effect when framesPerBuffer() is next asked, and a stream already
// open is not touched here.
bool AudioSession::setPreferredIOBufferDuration(double seconds, QString* error) {
    if (!(seconds > 0.0) || !std::isfinite(seconds)) {
        setError(error, QStringLiteral("invalid buffer duration %1").arg(seconds));
        return false;
    }
    if (!device().allowSessionCall(AudioSessionCall::SetPreferredIOBufferDuration, error)) return false;
    preferredDuration_ = seconds;
    return true;
}

// Without a preference 0.02 s is used, which is 960 frames at 48000 Hz. A preference of 0.005 s at
// 44100 Hz gives 220.5, rounded to 221. One of 0.1 s at 48000 Hz gives 4800, which a device with
// the default limit cuts to 4096.
int AudioSession::framesPerBuffer() const {
    const double rate = sampleRate();
    const double duration = preferredDuration_ > 0.0 ? preferredDuration_ : 0.02;
    const int frames = int(std::lround(duration * rate));
    return std::clamp(frames, 16, device().maxFramesPerBuffer());
}

// Derived from the whole, clamped frame count, so it can differ from the preference: 221 frames at
// 44100 Hz last about 0.00501 s, not 0.005 s.
double AudioSession::IOBufferDuration() const {
    const double rate = sampleRate();
    return rate > 0.0 ? framesPerBuffer() / rate : 0.0;
}

// Only the first input port counts. The cap matches the fixed buffer array of AudioBufferList, so
// a 16-channel card reports 8.
int AudioSession::inputNumberOfChannels() const {
    const auto route = device().currentRoute();
    return route.inputs.isEmpty() ? 0 : std::min(route.inputs.first().channels, kAudioMaxChannels);
}

int AudioSession::outputNumberOfChannels() const {
    const auto route = device().currentRoute();
    return route.outputs.isEmpty() ? 0 : std::min(route.outputs.first().channels, kAudioMaxChannels);
}

// The maximum is what the current route offers, so it changes with the route.
int AudioSession::maximumInputNumberOfChannels() const { return inputNumberOfChannels(); }
int AudioSession::maximumOutputNumberOfChannels() const { return outputNumberOfChannels(); }

AudioRouteDescription AudioSession::currentRoute() const { return device().currentRoute(); }

QList<AudioPortDescription> AudioSession::availableInputs() const { return device().availableInputs(); }

// A null port becomes an empty UID, which the device takes as clearing the preference.
bool AudioSession::setPreferredInput(const AudioPortDescription* port, QString* error) {
    if (!device().allowSessionCall(AudioSessionCall::SetPreferredInput, error)) return false;
    return device().setPreferredInput(port ? port->UID : QString(), error);
}

// The device remembers only a UID, so it is looked up among the inputs present now. A preferred
// input that has been unplugged gives no value, although its UID may still be stored.
std::optional<AudioPortDescription> AudioSession::preferredInput() const {
    const QString uid = device().preferredInputUID();
    if (uid.isEmpty()) return std::nullopt;
    for (const auto& p : device().availableInputs())
        if (p.UID == uid) return p;
    return std::nullopt;
}

bool AudioSession::setPreferredDataSource(const AudioPortDescription& port, const AudioDataSourceDescription* source,
                                          QString* error) {
    if (!device().allowSessionCall(AudioSessionCall::SetPreferredDataSource, error)) return false;
    // Passes the source's own ID, not its index in the port's list; -1 stands for no source.
    return device().setPreferredDataSource(port.UID, source ? source->dataSourceID : -1, error);
}

bool AudioSession::setPreferredPolarPattern(const AudioPortDescription& port, const AudioDataSourceDescription& source,
                                            const QString& pattern, QString* error) {
    if (!device().allowSessionCall(AudioSessionCall::SetPreferredPolarPattern, error)) return false;
    return device().setPreferredPolarPattern(port.UID, source.dataSourceID, pattern, error);
}

// Removing the override is allowed in any category; only turning the speaker on needs
// play-and-record.
bool AudioSession::overrideOutputAudioPort(AudioSessionPortOverride port, QString* error) {
    if (!device().allowSessionCall(AudioSessionCall::OverrideOutputPort, error)) return false;
    if (port == AudioSessionPortOverride::Speaker && category_ != AudioSessionCategory::PlayAndRecord) {
        setError(error, QStringLiteral("the speaker override needs the play-and-record category"));
        return false;
    }
    return device().overrideOutputToSpeaker(port == AudioSessionPortOverride::Speaker, error);
}

bool AudioSession::isInputAvailable() const { return device().isInputAvailable(); }
bool AudioSession::isInputGainSettable() const { return device().isInputGainSettable(); }
float AudioSession::inputGain() const { return device().inputGain(); }

bool AudioSession::setInputGain(float gain, QString* error) {
    // Written as a negated range test so that NaN is refused too.
    if (!(gain >= 0.0f && gain <= 1.0f)) {
        setError(error, QStringLiteral("input gain %1 outside 0..1").arg(double(gain)));
        return false;
    }
    // Checked before the gate, so a route without a settable gain gives this reason whatever the
    // gate would say.
    if (!device().isInputGainSettable()) {
        setError(error, QStringLiteral("the input gain of this route cannot be set"));
        return false;
    }
    if (!device().allowSessionCall(AudioSessionCall::SetInputGain, error)) return false;
    return device().setInputGain(gain, error);
}

// The permission is read at the time of the call and carried by value, so a later change of device
// does not alter the answer delivered.
void AudioSession::requestRecordPermission(std::function<void(bool)> completion) {
    const bool granted = device().recordPermissionGranted();
    runOnMain([completion = std::move(completion), granted] {
        if (completion) completion(granted);
    });
}

// Resets the session's own fields only. The selected device keeps its state, including a preferred
// input or gain set through the session.
void AudioSession::reset() {
    category_ = AudioSessionCategory::SoloAmbient;
    mode_ = AudioSessionMode::Default;
    options_ = 0;
    active_ = false;
    preferredRate_ = 0.0;
    preferredDuration_ = 0.0;
    displayInterval_ = 0.0;
}

// Does not compare routes itself: the caller has to save the old route before the change and pass
// it in, since currentRoute() asks the device afresh.
void AudioSession::postRouteChange(int reason, const AudioRouteDescription& previousRoute) {
    QVariantMap info;
    info.insert(kAudioSessionRouteChangeReasonKey, reason);
    info.insert(kAudioSessionOutputDeviceDidChangeReasonKey, reason);
    info.insert(kAudioSessionRouteChangePreviousRouteKey, previousRoute.description());
    NotificationCenter::defaultCenter().post(kAudioSessionRouteChangeNotification, this, info);
}

void AudioSession::postInterruption(bool began, bool shouldResume) {
    QVariantMap info;
    info.insert(kAudioSessionInterruptionTypeKey,
                began ? AudioSessionInterruptionTypeBegan : AudioSessionInterruptionTypeEnded);
    if (!began)
        info.insert(kAudioSessionInterruptionOptionKey, shouldResume ? AudioSessionInterruptionOptionShouldResume : 0);
    // Cleared before posting, so observers that ask isActive() during the notification see false.
    // The end of an interruption does not set it again; resuming takes a setActive(true) call.
    if (began) active_ = false;
    NotificationCenter::defaultCenter().post(kAudioSessionInterruptionNotification, this, info);
}

}  // namespace platform
