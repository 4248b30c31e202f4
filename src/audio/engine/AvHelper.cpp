/*
 * Builds, starts, stops and disposes of the one current audio unit, which is kept in remoteIOUnit,
 * and sets up the shared audio session around it. A unit comes from one of the two
 * SetupRemoteIOcallBack builders, is started by startAudioUnit, which also schedules two delayed
 * set-up steps, and ends in shutdownAudioUnit, which cancels them. On a route change or an
 * interruption the screen's own shutdown and setup callbacks are run, with the session switched in
 * between. Status codes go to the log through checkStatus; a unit that fails to initialise or
 * start also raises an alert, which a live AlertBudget can hold back.
 */
#include "audio/engine/AvHelper.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioServices.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/accessory/Ploverbox.h"
#include "audio/engine/RemoteAudio.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "audio/AudioSettingKeys.h"

using platform::AudioSession;
using platform::AudioSessionCategory;
using platform::AudioSessionMode;
using platform::AudioStreamBasicDescription;
using platform::AudioUnit;
using platform::AudioUnitScope;

namespace {

AudioSession& session() { return AudioSession::sharedInstance(); }

// The delayed steps of the last start; a shutdown cancels them, and a step that fires for a
// unit that is no longer the current one does nothing.
platform::DelayedCall gDelayedSetup;
platform::DelayedCall gDelayedSetup2;
// Raised by shutdownAudioUnit and resetForTesting. A delayed step keeps the value it was scheduled
// under and runs only while the two still match.
uint64_t gUnitGeneration = 0;

// The no-input detector and the underflow counter (operations nothing calls).
int gZeroValueCount = 0;
// Holds the no-data alert to one until resetTestAudioValue clears it.
bool gNoDataAlertShown = false;
// Readings in a row at or below -100 dB; a single louder one sets it back to 0.
int gUnderflowCount = 0;
bool gUnderflowTriggered = false;

// The last unit-failure alert, so that one failure is told once.
QString gLastUnitFailure;
// Time on the timer queue's clock; it has a meaning only together with the text above.
double gLastUnitFailureAt = 0.0;

// The audio alerts a live AlertBudget still allows (-1: none alive, no limit), and the count shown.
int gAlertBudget = -1;
// Only ever grows: neither the end of a budget nor resetForTesting sets it back.
int gAudioAlertsShown = 0;

// Whether an audio alert may be shown now; counts it when it may.
bool takeAudioAlert() {
    // Has to come before the decrement: a budget taken from 0 to -1 would read as no limit at all.
    if (gAlertBudget == 0) return false;
    if (gAlertBudget > 0) --gAlertBudget;
    ++gAudioAlertsShown;
    return true;
}

// What both builders do before they make their unit: the DC blockers' poles for the attached
// hardware, the peer's microphone type while remote audio runs, and the input check.
int32_t newUnitForBuild(AudioUnit** unit) {
    // Only the pole at index 0 depends on the attached hardware; the one at index 1 is the same
    // for every build.
    dcStripCoeffs[1].store(0.9999f);
    dcStripCoeffs[0].store(AvHelper::firstDcStripPole());
    if (isRemoteAudioRunning()) applyRemoteMicType();
    // A missing input may raise an alert here, but it does not end the build: the unit is still
    // asked for.
    AvHelper::setAudioInputIsAvailable();
    return AudioUnit::newInstance(unit);
}

}  // namespace

// The higher corner (13.5 Hz) belongs to the phone's own microphone; a measurement input (an
// accessory, any desktop input) keeps its low end.
float AvHelper::firstDcStripPole() {
    // For a one-pole blocker the corner is about (1 - pole) * rate / 2π. At 48 kHz, 0.998234 gives
    // 0.001766 * 48000 / 6.283 = 13.5 Hz, and 0.9999 gives about 0.76 Hz. Either accessory flag is
    // enough to choose the low corner, even while the input still counts as the phone's
    // microphone.
    const bool phoneMic = inputIsPhoneMicrophone.load() && !interfaceAccessoryPresent.load() &&
                          !testMicAccessoryPresent.load();
    return phoneMic ? 0.998234f : 0.9999f;
}

// ===== formats =====

AudioStreamBasicDescription AvHelper::inputOnlyFormat(double sr, bool fixed824) {
    // Both sample types come to 4 bytes a frame, for different reasons: two interleaved 16-bit
    // samples, or one 32-bit sample of a channel that has its own buffer.
    AudioStreamBasicDescription f;
    f.sampleRate = sr;
    f.formatID = platform::kAudioFormatLinearPCM;
    f.formatFlags = fixed824 ? platform::kAudioFormatFlagsFixed824 : platform::kAudioFormatFlagsCanonical16;
    f.bytesPerPacket = 4;
    f.framesPerPacket = 1;
    f.bytesPerFrame = 4;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = fixed824 ? 32 : 16;
    return f;
}

AudioStreamBasicDescription AvHelper::duplexFormat(double sr, bool fixed824, int channels) {
    AudioStreamBasicDescription f;
    f.sampleRate = sr;
    f.formatID = platform::kAudioFormatLinearPCM;
    f.framesPerPacket = 1;
    // A count of 0 or less becomes 1, so the frame size below cannot come out as 0.
    f.channelsPerFrame = uint32_t(std::clamp(channels, 1, platform::kAudioMaxChannels));
    if (fixed824) {
        f.formatFlags = platform::kAudioFormatFlagsFixed824;
        // One 32-bit sample: in this layout the size describes a single channel's buffer and does
        // not grow with the channel count.
        f.bytesPerPacket = 4;
        f.bytesPerFrame = 4;
        f.bitsPerChannel = 32;
    } else {
        f.formatFlags = platform::kAudioFormatFlagsCanonical16;
        // Interleaved, so the size follows the clamped count: 2 channels make 4 bytes a frame, 6
        // make 12.
        f.bytesPerPacket = 2 * f.channelsPerFrame;
        f.bytesPerFrame = 2 * f.channelsPerFrame;
        f.bitsPerChannel = 16;
    }
    return f;
}

// ===== unit life cycle =====

namespace {

// The builders' last step: the unit initialised with empty input buffers becomes the current
// one. One that does not initialise is disposed of, with the one alert, and false.
bool initializeAsCurrent(AudioUnit* unit, const QString& failMessage) {
    clearInputChannelBuffers();
    const int32_t status = unit->initialize();
    // This only logs; the test below is what decides.
    AvHelper::checkStatus(status, failMessage);
    if (status != platform::kAudioNoErr) {
        // Read before the dispose, since the unit cannot be asked afterwards.
        const QString cause = unit->lastError();
        AudioUnit::dispose(unit);
        AvHelper::showUnitFailure(cause);
        return false;
    }
    // Stored last, so that code loading remoteIOUnit never gets a unit that failed to initialise.
    // The store does not dispose of a unit already held there, so that one has to be shut down
    // before a new build.
    remoteIOUnit.store(unit);
    return true;
}

}  // namespace

// Builds a unit with a render callback alone and returns it unstarted. The result is null when the
// app may not use audio, the callback is empty, or the unit cannot be made or initialised. A
// property that fails in between is only logged and the build goes on. The pointer returned is the
// one in remoteIOUnit, and shutdownAudioUnit disposes of it, so the caller must not.
AudioUnit* AvHelper::SetupRemoteIOcallBack(platform::AURenderCallbackStruct inRenderProc, double sr) {
    resetTestAudioValue();
    resetAudioUnderflow();
    if (!Ploverbox::audioAvailableToApp()) {
        platform::logf(" xxx !audioAvailableToApp");
        return nullptr;
    }
    if (!inRenderProc.inputProc) {
        platform::logf(" xxx inRenderProc.inputProc is nil");
        return nullptr;
    }
    AudioUnit* unit = nullptr;
    int32_t status = newUnitForBuild(&unit);
    checkStatus(status, QStringLiteral("AudioComponentInstanceNew failed"));
    if (status != platform::kAudioNoErr || !unit) return nullptr;

    // In a remote I/O unit, bus 1 is the microphone side and bus 0 the speaker side.
    checkStatus(unit->enableIO(AudioUnitScope::Input, 1, true),
                QStringLiteral("kAudioOutputUnitProperty_EnableIO failed"));
    // The meters play nothing: their output opens the output device only when sound comes
    // (the line-output calibration's tone), so that it can sleep meanwhile.
    unit->setOutputOnDemand(true);
    AudioStreamBasicDescription format;
    checkStatus(unit->getStreamFormat(AudioUnitScope::Input, 0, &format),
                QStringLiteral("kAudioUnitProperty_StreamFormat failed"));
    format = inputOnlyFormat(sr, audioBitMode24.load() != 0);
    checkStatus(unit->setStreamFormat(AudioUnitScope::Input, 0, format),
                QStringLiteral("couldn't set the remote I/O unit's input client format"));
    // The output scope of bus 1 is what the app reads from the microphone, the input scope of bus
    // 0 what it hands to the speaker. With one format on both, frames taken from the first fit the
    // buffers of the second.
    checkStatus(unit->setStreamFormat(AudioUnitScope::Output, 1, format),
                QStringLiteral("couldn't set the remote I/O unit's input client format"));

    // The session's answer alone is not enough: with an interface accessory or a USB input the
    // gain counts as fixed, whatever the session says.
    inputGainSettable.store(session().isInputGainSettable() && !interfaceAccessoryPresent.load() &&
                                    !usbInputActive.load()
                                ? 1
                                : 0);

    checkStatus(unit->setRenderCallback(AudioUnitScope::Input, 0, inRenderProc),
                QStringLiteral("kAudioUnitProperty_SetRenderCallback failed"));

    QString error;
    // A failed activation is logged but does not end the build; the initialisation below decides
    // that.
    if (!session().setActive(true, &error)) platform::logf("couldnt set session active");
    if (!initializeAsCurrent(unit, QStringLiteral("initialize failed"))) return nullptr;
    // Set only once the unit is current, so a failed build leaves the former rate in place.
    genSampleRate.store(float(sr));

    getRouteName();
    resetWeightFilterL();
    resetWeightFilterR();
    setCurrentInternalMicGain();
    scheduleWirelessBufferClean(1.0f);

    // This takes the requested rate, not the one the session reports. The log line prints both, so
    // a device that refused the rate shows as a difference between "au" and "actual".
    hwSampleRate.store(sr);
    platform::logf(" ********************SetupRemoteIOcallBack au:%f actual:%f hw:%f", sr, double(getSampleRate()),
                   hwSampleRate.load());
    getRouteName();
    return unit;
}

// Builds a unit with two callbacks: one is called when microphone data is ready, the other fills
// the speaker buffers. Both must be present, or the result is null. Unlike the other builder, it
// does not itself ask Ploverbox whether audio is available, nor does it activate the session.
AudioUnit* AvHelper::SetupRemoteIOcallBackInput(platform::AURenderCallbackStruct inRenderProc,
                                                platform::AURenderCallbackStruct outRenderProc, double sr,
                                                int canonicl) {
    resetTestAudioValue();
    resetAudioUnderflow();
    // Stored ahead of the checks, so the new rate stays even when this build returns null.
    genSampleRate.store(float(sr));
    muxRunningForInput.store(0);
    if (!inRenderProc.inputProc || !outRenderProc.inputProc) {
        platform::logf(" xxx inRenderProc.inputProc or out is nil");
        return nullptr;
    }
    AudioUnit* unit = nullptr;
    int32_t status = newUnitForBuild(&unit);
    checkStatus(status, QStringLiteral("AudioComponentInstanceNew"));
    if (status != platform::kAudioNoErr || !unit) return nullptr;
    checkStatus(unit->enableIO(AudioUnitScope::Output, 0, true), QStringLiteral("AudioUnitSetProperty 2"));
    checkStatus(unit->enableIO(AudioUnitScope::Input, 1, true), QStringLiteral("AudioUnitSetProperty 1"));

    maxInputChannels.store(numInputChannels());
    const bool fixed824 = audioBitMode24.load() != 0;
    // With canonicl set, the count follows the hardware up to 8: 1 input gives 1, 12 inputs give
    // 8. Otherwise it is stereo whatever the device has. If no input is reported, the 0 becomes 1
    // in duplexFormat.
    const int channels = canonicl ? std::min<int>(maxInputChannels.load(), 8) : 2;
    const auto inputSide = duplexFormat(sr, fixed824, channels);
    // In 16-bit mode both sides have the same channel count and so the same frame size; in 8.24
    // mode the output side follows the output hardware instead.
    const auto outputSide = duplexFormat(sr, fixed824, fixed824 ? maxOutputChannels.load() : channels);
    checkStatus(unit->setStreamFormat(AudioUnitScope::Output, 1, inputSide), QStringLiteral("AudioUnitSetProperty 3"));
    checkStatus(unit->setStreamFormat(AudioUnitScope::Input, 0, outputSide), QStringLiteral("AudioUnitSetProperty 4"));

    checkStatus(unit->setInputCallback(AudioUnitScope::Global, 1, inRenderProc),
                QStringLiteral("AudioUnitSetProperty 5"));
    checkStatus(unit->setRenderCallback(AudioUnitScope::Input, 0, outRenderProc),
                QStringLiteral("AudioUnitSetProperty 6"));
    // The unit keeps no buffer of its own for the microphone side, so the input callback has to
    // supply the buffers it renders into.
    unit->setShouldAllocateBuffer(AudioUnitScope::Output, 1, false);

    if (!initializeAsCurrent(unit, QStringLiteral("AudioUnitSetProperty 7"))) return nullptr;
    hwSampleRate.store(sr);
    platform::logf(" ********************SetupRemoteIOcallBackInput new au:%f actual:%f hw:%f", sr,
                   double(getSampleRate()), hwSampleRate.load());
    return unit;
}

// Having no unit is only logged, while a failed start also raises the alert. After a failed start
// the unit is still the current one, so shutdownAudioUnit is still needed to dispose of it.
bool AvHelper::startAudioUnit() {
    AudioUnit* unit = remoteIOUnit.load();
    if (!unit) {
        checkStatus(platform::kAudioUnitErrUninitialized, QStringLiteral("couldn't start remote i/o unit"));
        return false;
    }
    const int32_t status = unit->start();
    checkStatus(status, QStringLiteral("couldn't start remote i/o unit"));
    if (status != platform::kAudioNoErr) {
        showUnitFailure(unit->lastError());
        return false;
    }
    delayStartPbx();
    return true;
}

// Runs the accessory set-up in two steps, 0.9 and 2.9 seconds after the start, which leaves two
// seconds between them.
void AvHelper::delayStartPbx() {
    // Copied into both steps. If the start was made under 4 and a shutdown has raised the count to
    // 5, a step that still fires sees 4 against 5 and does nothing, even when a newer unit is
    // already current.
    const uint64_t generation = gUnitGeneration;
    // A second start within the delay replaces the waiting steps, so that they do not run twice.
    gDelayedSetup.cancel();
    gDelayedSetup2.cancel();
    gDelayedSetup = platform::afterDelay(0.9, [generation] {
        if (generation == gUnitGeneration && remoteIOUnit.load()) delayedAudioSetup();
    });
    gDelayedSetup2 = platform::afterDelay(2.9, [generation] {
        if (generation == gUnitGeneration && remoteIOUnit.load()) delayedAudioSetup2();
    });
}

void AvHelper::delayedAudioSetup() { Ploverbox::initializeInterface(); }

void AvHelper::delayedAudioSetup2() {
    Ploverbox::setKeepAudioOnMode(true);
    setNewMicRange(currentMicRange.load());
    setCurrentInputSourceSettingsForMic(selectedInputIndex.load());
    // Posted last, so that observers find the microphone range and the input source already
    // applied.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("Ploverbox2SetupComplete"));
}

// Leaves the unit current, so startAudioUnit can start it again without a build. The delayed steps
// are not cancelled and the generation stays the same, so they still run after a stop.
void AvHelper::stopAudioUnit() {
    AudioUnit* unit = remoteIOUnit.load();
    if (!unit) return;
    checkStatus(unit->stop(), QStringLiteral("couldn't stop remote i/o unit"));
}

// Ends the current unit for good; the next start needs a new build. With no unit it still cancels
// the delayed steps, clears the 24-bit mode and reports the render errors.
void AvHelper::shutdownAudioUnit() {
    endMux();
    ++gUnitGeneration;
    gDelayedSetup.cancel();
    gDelayedSetup2.cancel();
    if (AudioUnit* unit = remoteIOUnit.load()) {
        // stop returns after a running callback has returned; only then is the unit let go.
        checkStatus(unit->stop(), QStringLiteral("couldn't stop remote i/o unit"));
        // Cleared before the dispose, so that nobody can load a pointer to a unit that is already
        // gone.
        remoteIOUnit.store(nullptr);
        AudioUnit::dispose(unit);
    }
    remoteIOUnit.store(nullptr);
    // The next build is 16-bit unless the flag is set again. A screen that wants 24 bits has to
    // set it after this call and before the builder, which reads it there.
    audioBitMode24.store(0);
    reportInputRenderErrors();
}

// ===== session =====

void AvHelper::setAudioSessionType() {
    measurementModeOn.store(platform::Defaults::standard().boolForKey(audiokeys::kMeasurementMode) ? 1 : 0);
    const AudioSessionMode mode = measurementModeOn.load() ? AudioSessionMode::Measurement : AudioSessionMode::Default;
    QString error;
    // The category rests on the flag last stored by setAudioInputIsAvailable, not on a fresh
    // question to the session, so that check has to run first for the choice to fit the present
    // device.
    if (audioInputAvailable.load()) {
        uint32_t options = platform::kAudioSessionCategoryOptionDefaultToSpeaker |
                           platform::kAudioSessionCategoryOptionAllowBluetoothA2DP |
                           platform::kAudioSessionCategoryOptionAllowAirPlay;
        if (mixWithOthersOn.load()) options |= platform::kAudioSessionCategoryOptionMixWithOthers;
        if (!session().setCategory(AudioSessionCategory::PlayAndRecord, mode, options, &error))
            platform::logf("couldn't set play&record category options:%04x mode:%s err:%s", options,
                           qPrintable(AudioSession::modeName(mode)), qPrintable(error));
    } else {
        // No options here: the speaker default belongs to the play-and-record category.
        if (!session().setCategory(AudioSessionCategory::Playback, mode, 0, &error))
            platform::logf("couldn't set playback category:%s", qPrintable(error));
    }
}

// Reads the stored setting again and changes the mode alone; the category and its options stay as
// setAudioSessionType or another call left them.
void AvHelper::setMeasurementMode() {
    measurementModeOn.store(platform::Defaults::standard().boolForKey(audiokeys::kMeasurementMode) ? 1 : 0);
    QString error;
    if (measurementModeOn.load()) {
        if (!session().setMode(AudioSessionMode::Measurement, &error))
            platform::logf(" ** measurment mode FAILED: %s", qPrintable(error));
    } else {
        if (!session().setMode(AudioSessionMode::Default, &error))
            platform::logf(" ** default mode FAILED: %s", qPrintable(error));
    }
}

// A preference only: the session may settle on another duration, and the chosen one is not read
// back here.
void AvHelper::setBufferDuration(float seconds) {
    QString error;
    if (!session().setPreferredIOBufferDuration(seconds, &error))
        platform::logf("couldn't set buffer duration:%s", qPrintable(error));
}

// Switches off only what it switched on: deactivation does nothing unless an earlier call here
// activated the session. An activation made elsewhere, such as in setSampleRateTo, does not count.
// While the app may not use audio, both directions return at once and the flag keeps its value.
void AvHelper::activateAudioSession(bool active) {
    if (!Ploverbox::audioAvailableToApp()) {
        platform::logf("** !audioAvailableToApp");
        return;
    }
    QString error;
    if (active) {
        if (!session().setActive(true, &error)) platform::logf(" ** activate session %d err %s", 1, qPrintable(error));
        getInputGainSetting();
        // Set even when the activation was refused, so a later deactivation is still sent.
        sessionActivatedHere.store(true);
        setupInputForBuiltInMic(QStringLiteral("Bottom"));
    } else if (sessionActivatedHere.load()) {
        if (!session().setActive(false, &error)) platform::logf(" ** activate session %d err %s", 0, qPrintable(error));
        sessionActivatedHere.store(false);
    }
}

// Turns the session off and on again so that it comes up on the new route. If it was not activated
// through activateAudioSession, the first call does nothing.
void AvHelper::handleNewRoute() {
    activateAudioSession(false);
    activateAudioSession(true);
    // Asked last, so that the answer is that of the reactivated session.
    setAudioInputIsAvailable();
}

void AvHelper::setAudioInputIsAvailable() {
    const bool available = session().isInputAvailable();
    audioInputAvailable.store(available ? 1 : 0);
    if (available) {
        resetAudioUnderflow();
        // An input that comes back restores the full number of warnings for the next loss.
        inputUnavailableAlerts.store(0);
        return;
    }
    platform::logf("^&*^&* Audio Input Not Available");
    // Counting from 0 to 5 allows six alerts for one loss. The order of the tests matters: once
    // the six are used up, takeAudioAlert is no longer called and nothing more is taken from the
    // budget.
    if (inputUnavailableAlerts.load() <= 5 && takeAudioAlert()) {
        audioShowAlertWithTitle(QStringLiteral("Audio Input Not Available"),
                                QStringLiteral("Check the desktop's sound settings: an input device must be present "
                                               "and enabled, and no other program may hold it for itself."));
        inputUnavailableAlerts.fetch_add(1);
    }
}

// Goes through all three steps even when one fails, and returns true only if each succeeded. The
// session is let go before its category changes and taken again afterwards.
bool AvHelper::prepareAudioSession() {
    bool ok = true;
    QString error;
    if (!session().setActive(false, &error)) {
        platform::logf("deactivationError");
        ok = false;
    }
    if (!session().setCategory(AudioSessionCategory::PlayAndRecord, platform::kAudioSessionCategoryOptionAllowBluetooth,
                               &error)) {
        platform::logf("setCategoryError");
        ok = false;
    }
    if (!session().setActive(true, &error)) {
        platform::logf("activationError");
        ok = false;
    }
    return ok;
}

// False removes the override and leaves the output to the session's normal routing; it does not
// pick a particular other port.
void AvHelper::setOutputToSpeaker(bool speaker) {
    QString error;
    if (!session().overrideOutputAudioPort(speaker ? platform::AudioSessionPortOverride::Speaker
                                                   : platform::AudioSessionPortOverride::None,
                                           &error))
        platform::logf("could not route audio to speaker (%d): %s", speaker ? 1 : 0, qPrintable(error));
}

void AvHelper::forceAudioSpeakerOutput(bool speaker) { setOutputToSpeaker(speaker); }

// ===== rate =====

void AvHelper::setMaxSampleRate() {
    // The limit wins over the setting: with both on, the result is 44100. Any setting other than 1
    // means 48000.
    if (sampleRateLimitOn.load())
        maxSampleRate.store(44100);
    else if (maxSampleRateSetting.load() == 1)
        maxSampleRate.store(96000);
    else
        maxSampleRate.store(48000);
}

// Asks for 48 kHz, or for the maximum where that is lower, then gives way to the hardware. A
// maximum of 96000 still asks for 48000; one of 44100 asks for 44100.
float AvHelper::setNormalSampleRate() {
    float rate = 48000.0f;
    if (maxSampleRate.load() <= 47999) {
        rate = float(maxSampleRate.load());
        platform::logf(" &*&* override 48k to %d", maxSampleRate.load());
    }
    setSampleRateTo(rate);
    const float hw = hardwareSampleRate();
    // If the device stays at 44100 after a request for 48000, the request is repeated with 44100.
    // A device running faster than asked is left alone.
    if (rate > hw) {
        platform::logf(" -^& adjusted SR to %4.0f", double(hw));
        setSampleRateTo(hw);
    }
    // The session's rate rather than the requested one, as the device may have kept its own.
    return getSampleRate();
}

// Returns the rate asked for, even when the device runs at another; a caller that needs the real
// one reads hardwareSampleRate, as setNormalSampleRate does.
float AvHelper::setSampleRateTo(float rate) {
    QString error;
    session().setActive(true, &error);
    if (!session().setPreferredSampleRate(rate, &error))
        platform::logf(" ----* setSampleRateTo:%f failed: %s", double(rate), qPrintable(error));
    const double actual = session().sampleRate();
    // An exact comparison works here because whole rates such as 44100 have no rounding error in a
    // float or a double.
    if (actual != double(rate))
        platform::logf(" &*&&*::::: setSampleRateTo got hw sr=%f, tried to set rate=%f &*&*&*&*&", actual,
                       double(rate));
    return rate;
}

float AvHelper::hardwareSampleRate() { return float(session().sampleRate()); }
float AvHelper::getSampleRate() { return float(session().sampleRate()); }

// ===== alerts and status =====

void AvHelper::audioShowAlertWithTitle(const QString& title, const QString& message) {
    // Shows the alert without asking takeAudioAlert; a caller that should keep to the budget asks
    // first, as showUnitFailure does.
    auto alert = platform::Alert::make(title, message);
    alert->addAction(platform::localized(QStringLiteral("DismissKey")));
    platform::Alert::present(alert);
}

// Names the device by the route's first input, then its first output, and with neither by the
// current audio device.
void AvHelper::showUnitFailure(const QString& cause) {
    const auto route = session().currentRoute();
    QString device = !route.inputs.isEmpty()    ? route.inputs.first().portName
                     : !route.outputs.isEmpty() ? route.outputs.first().portName
                                                : platform::currentAudioDevice().name();
    device = GeneratorPanelAudio::shownName(device.trimmed());
    QString why = cause.trimmed();
    // The sentence below adds its own full stop, so those at the end of the cause are cut first:
    // "Device is busy." ends up with one, not two.
    if (why.isEmpty()) why = QStringLiteral("it did not answer");
    while (why.endsWith(QLatin1Char('.'))) why.chop(1);
    const QString text = QStringLiteral("The audio device \"%1\" cannot be used: %2.").arg(device, why);
    // A screen tries more than once as it appears; one alert tells it.
    const double now = platform::timerQueue().now();
    // Tested before the budget, so a repeat costs nothing. A repeat does not renew the time
    // either: after an alert at 10.0 s the same text is dropped at 11.5 s and may show again from
    // 12.0 s.
    if (text == gLastUnitFailure && now - gLastUnitFailureAt < 2.0) return;
    // With the budget used up, the text goes to the log and is not remembered as shown, so it can
    // still appear once alerts are allowed again.
    if (!takeAudioAlert()) {
        platform::logf("audio: %s", qPrintable(text));
        return;
    }
    gLastUnitFailure = text;
    gLastUnitFailureAt = now;
    audioShowAlertWithTitle(QStringLiteral("Audio Device Not Working"), text);
}

// Serves the log only. A code not listed gives "unknown error", and so would 0, which checkStatus
// never passes on.
QString AvHelper::statusName(int32_t status) {
    switch (status) {
    case -10879:
        return QStringLiteral("kAudioUnitErr_InvalidProperty");
    case -10878:
        return QStringLiteral("kAudioUnitErr_InvalidParameter");
    case -10877:
        return QStringLiteral("kAudioUnitErr_InvalidElement");
    case -10876:
        return QStringLiteral("kAudioUnitErr_NoConnection");
    case -10875:
        return QStringLiteral("kAudioUnitErr_FailedInitialization");
    case -10874:
        return QStringLiteral("kAudioUnitErr_TooManyFramesToProcess");
    case -10871:
        return QStringLiteral("kAudioUnitErr_InvalidFile");
    case -10870:
        return QStringLiteral("kAudioUnitErr_UnknownFileType");
    case -10869:
        return QStringLiteral("kAudioUnitErr_FileNotSpecified");
    case -10868:
        return QStringLiteral("kAudioUnitErr_FormatNotSupported");
    case -10867:
        return QStringLiteral("kAudioUnitErr_Uninitialized");
    case -10866:
        return QStringLiteral("kAudioUnitErr_InvalidScope");
    case -10865:
        return QStringLiteral("kAudioUnitErr_PropertyNotWritable");
    case -10863:
        return QStringLiteral("kAudioUnitErr_CannotDoInCurrentContext");
    case -10851:
        return QStringLiteral("kAudioUnitErr_InvalidPropertyValue");
    case -10850:
        return QStringLiteral("kAudioUnitErr_PropertyNotInUse");
    case -10849:
        return QStringLiteral("kAudioUnitErr_Initialized");
    case -10848:
        return QStringLiteral("kAudioUnitErr_InvalidOfflineRender");
    case -10847:
        return QStringLiteral("kAudioUnitErr_Unauthorized");
    default:
        return QStringLiteral("unknown error");
    }
}

// Logs a failure and does nothing else: it neither stops the caller nor alerts the user, so a
// caller that depends on the result has to test the status itself.
void AvHelper::checkStatus(int32_t status, const QString& msg) {
    if (status == 0) return;
    platform::logf("%s error=%d %s", qPrintable(msg), status, qPrintable(statusName(status)));
}

// Reads the stored setting, not audioBitMode24, which is what the builders go by.
int AvHelper::audioBitmode() { return int(platform::Defaults::standard().integerForKey(audiokeys::kFftBitMode)); }

// ===== operations nothing calls =====

void AvHelper::testAudioValue(double value, double updateInterval) {
    // Adds up the zero readings since the last reset, whether or not others came between them.
    if (value == 0.0) ++gZeroValueCount;
    // Three seconds' worth of readings: an interval of 0.25 s gives 12. An interval of 0 or less,
    // or of more than 3 s, gives 0, and then no alert is shown.
    const int limit = updateInterval > 0.0 ? int(3.0 / updateInterval) : 0;
    if (gZeroValueCount >= limit && limit > 0 && !gNoDataAlertShown) {
        gNoDataAlertShown = true;
        audioShowAlertWithTitle(QStringLiteral("No Microphone Data"),
                                QStringLiteral("Check for:\n* the input device muted or not selected in the desktop's "
                                               "sound settings\n* microphone permission in the desktop's privacy "
                                               "settings\n* another program holding the input device"));
    }
}

// Both builders call this, so each new unit starts with a fresh count and may alert again.
void AvHelper::resetTestAudioValue() {
    gZeroValueCount = 0;
    gNoDataAlertShown = false;
}

// A USB input is not judged at all; its readings leave the count as it was.
void AvHelper::checkAudiokUnderflow(double levelDb, void*) {
    if (usbInputActive.load()) return;
    if (levelDb <= -100.0)
        ++gUnderflowCount;
    else
        gUnderflowCount = 0;
    // The 1001st low reading in a row sets the flag, and the flag keeps the log to one line until
    // the next reset.
    if (gUnderflowCount > 1000 && !gUnderflowTriggered) {
        gUnderflowTriggered = true;
        platform::logf(" ************* Audio Underflow Triggered");
    }
}

void AvHelper::resetAudioUnderflow() {
    gUnderflowCount = 0;
    gUnderflowTriggered = false;
}

// Describes one mono channel at the session's present rate. A null format is ignored.
void AvHelper::setupAudioFormat(AudioStreamBasicDescription* format, uint32_t formatId) {
    if (!format) return;
    *format = AudioStreamBasicDescription{};
    format->sampleRate = getSampleRate();
    format->formatID = formatId;
    format->channelsPerFrame = 1;
    // Only linear PCM has its sizes filled in; for another format they stay at the struct's
    // defaults.
    if (formatId == platform::kAudioFormatLinearPCM) {
        format->formatFlags = platform::kAudioFormatFlagsCanonical16;
        format->bitsPerChannel = 16;
        format->bytesPerPacket = 2;
        format->bytesPerFrame = 2;
        format->framesPerPacket = 1;
    }
}

// Sets category, mode and rate before the activation and forces the speaker after it. Each step
// runs even if the one before it failed. The rate is the one the last successful build stored in
// hwSampleRate.
void AvHelper::reinstateAudioSessionForSPLMeasurement() {
    QString error;
    if (!session().setCategory(AudioSessionCategory::PlayAndRecord,
                               platform::kAudioSessionCategoryOptionAllowBluetooth |
                                   platform::kAudioSessionCategoryOptionDefaultToSpeaker,
                               &error))
        platform::logf("AudioSession setCategory error: %s", qPrintable(error));
    if (!session().setMode(AudioSessionMode::Measurement, &error))
        platform::logf("AudioSession setMode error: %s", qPrintable(error));
    if (!session().setPreferredSampleRate(hwSampleRate.load(), &error))
        platform::logf("AudioSession setPreferredSampleRate error: %s", qPrintable(error));
    if (!session().setActive(true, &error)) platform::logf("AudioSession setActive error: %s", qPrintable(error));
    if (!session().overrideOutputAudioPort(platform::AudioSessionPortOverride::Speaker, &error))
        platform::logf("overrideOutputAudioPort error: %s", qPrintable(error));
}

void AvHelper::overrideOutputAudioPort(platform::AudioSessionPortOverride port) {
    QString error;
    if (!session().overrideOutputAudioPort(port, &error))
        platform::logf("overrideOutputAudioPort error: %s", qPrintable(error));
}

// Always takes the default mode, whatever the measurement setting says; setAudioSessionType brings
// that setting back.
void AvHelper::setPlaybackAudioSession() {
    QString error;
    if (!session().setCategory(AudioSessionCategory::Playback, AudioSessionMode::Default, 0, &error))
        platform::logf("couldn't set playback category:%s", qPrintable(error));
}

void AvHelper::resetForTesting() {
    if (AudioUnit* unit = remoteIOUnit.exchange(nullptr)) AudioUnit::dispose(unit);
    ++gUnitGeneration;
    gDelayedSetup.cancel();
    gDelayedSetup2.cancel();
    audioBitMode24.store(0);
    audioInputAvailable.store(0);
    inputUnavailableAlerts.store(0);
    sessionActivatedHere.store(false);
    resetTestAudioValue();
    resetAudioUnderflow();
    // Clearing the text is enough: no new failure text is empty, so the old time cannot hold one
    // back.
    gLastUnitFailure.clear();
    gAlertBudget = -1;
    activeCalRangesAlike.store(0);
}

// Restarts a screen's unit when a device came or went and the input is now another one. The caller
// keeps lastInputUID between calls. With "A" remembered and "A" still the input, as when only an
// output was unplugged, nothing happens; with "B" the unit is shut down and set up again.
void AvHelper::screenRouteChanged(const platform::Notification& n, QString& lastInputUID,
                                  const std::function<void()>& shutdown, const std::function<void()>& setup) {
    const int reason = n.userInfo.value(platform::kAudioSessionRouteChangeReasonKey).toInt();
    if (reason != platform::AudioSessionRouteChangeReasonNewDeviceAvailable &&
        reason != platform::AudioSessionRouteChangeReasonOldDeviceUnavailable)
        return;
    platform::logf("routeChanged: %d, %s", reason,
                   qPrintable(n.userInfo.value(platform::kAudioSessionRouteChangePreviousRouteKey).toString()));
    const auto route = platform::AudioSession::sharedInstance().currentRoute();
    for (const auto& input : route.inputs) {
        platform::logf(" portDesc UID %s", qPrintable(input.UID));
        // The device and its active port: a headset plugged into the jack is a new input.
        if (lastInputUID == input.identity()) {
            platform::logf(" ignored");
            return;
        }
        // Remembered before the restart, so that a further notice about the same input is ignored.
        lastInputUID = input.identity();
    }
    // Without this, the same device plugged in again would count as unchanged and the screen would
    // not restart.
    if (route.inputs.isEmpty()) lastInputUID.clear();
    setAudioInputIsAvailable();
    // The unit goes before the session is switched off, and the new one is built only once the
    // session is active again.
    shutdown();
    activateAudioSession(false);
    activateAudioSession(true);
    setup();
}

// For a screen that has no unit to shut down. The identity is stored but not compared, so each
// device notice that finds an input runs setup.
void AvHelper::screenRouteChangedWithoutUnit(const platform::Notification& n, QString& lastInputUID,
                                             const std::function<void()>& setup) {
    const int reason = n.userInfo.value(platform::kAudioSessionRouteChangeReasonKey).toInt();
    if (reason != platform::AudioSessionRouteChangeReasonNewDeviceAvailable &&
        reason != platform::AudioSessionRouteChangeReasonOldDeviceUnavailable)
        return;
    const auto route = platform::AudioSession::sharedInstance().currentRoute();
    // Nothing can be set up without an input; the screen waits for the notice that brings one.
    if (route.inputs.isEmpty()) {
        lastInputUID.clear();
        return;
    }
    platform::logf("routeChanged: %d, an input for a screen without a unit: %s", reason,
                   qPrintable(route.inputs.first().UID));
    lastInputUID = route.inputs.first().identity();
    activateAudioSession(false);
    activateAudioSession(true);
    setup();
}

// A nested budget can only narrow the outer one. With 3 left outside, asking for 5 gives 3 and
// asking for 1 gives 1; with no limit outside, the number asked for holds. A negative number
// counts as 0.
AvHelper::AlertBudget::AlertBudget(int allowed) : outer_(gAlertBudget) {
    start_ = outer_ < 0 ? std::max(allowed, 0) : std::min(outer_, std::max(allowed, 0));
    gAlertBudget = start_;
}

// Puts back the value saved at construction, so nested budgets have to end in the reverse order of
// their making, as scopes do.
AvHelper::AlertBudget::~AlertBudget() {
    // What this scope showed is gone from the outer one's allowance too.
    const int shown = start_ - gAlertBudget;
    // With 3 left outside and one alert shown in here, 2 remain. No limit outside stays no limit.
    gAlertBudget = outer_ < 0 ? -1 : outer_ - shown;
}

int AvHelper::audioAlertsShown() { return gAudioAlertsShown; }

// The beginning of an interruption always shuts the unit down; its end brings it back only when
// the system says to resume. Otherwise the screen stays without a unit until something else sets
// it up.
void AvHelper::screenInterruption(const platform::Notification& n, const std::function<void()>& shutdown,
                                  const std::function<void()>& setup) {
    const int type = n.userInfo.value(platform::kAudioSessionInterruptionTypeKey).toInt();
    if (type == platform::AudioSessionInterruptionTypeBegan) {
        platform::logf("*-* Interrupted");
        shutdown();
    } else if (type == platform::AudioSessionInterruptionTypeEnded) {
        platform::logf("*-* Resumed");
        if (n.userInfo.value(platform::kAudioSessionInterruptionOptionKey).toInt() ==
            platform::AudioSessionInterruptionOptionShouldResume) {
            setAudioInputIsAvailable();
            activateAudioSession(true);
            setup();
        }
    }
}

void AvHelper::showLowSampleRateMessage() {
    QString message = platform::localized("LowSampleRateMessageKey");
    // The rate is cut to a whole number, so 44100.0 reads "44100" in place of the "%d" in the
    // translated text.
    message.replace("%d", QString::number(int(hwSampleRate.load(std::memory_order_relaxed))));
    auto alert = platform::Alert::make(platform::localized("LowSampleRateTitleKey"), message);
    alert->addAction(platform::localized("OK"));
    // Goes out without takeAudioAlert, so this message neither needs nor uses up an AlertBudget
    // here.
    AudioServices::alert(alert);
}
