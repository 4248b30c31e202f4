// AvHelper's route side: what kind of input the route carries, the built-in microphone's data
// source, the input gain from the current profile, the microphone range, the line trims,
// input selection by kind, the hardware report and the multiplexer's stepping timer.
// Main thread only.
#include <optional>

#include <QSysInfo>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "audio/engine/AvHelper.h"
#include "audio/calibration/Calibrations.h"
#include "audio/accessory/Ploverbox.h"
#include "platform/Alert.h"
#include "platform/ApplicationNotifications.h"
#include "platform/Defaults.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"
#include "audio/AudioSettingKeys.h"

using platform::AudioDataSourceDescription;
using platform::AudioPortDescription;
using platform::AudioSession;
using platform::iosMajorVersion;
using platform::logf;
using platform::startupDone;
using platform::verboseLogging;

namespace {

AudioSession& session() { return AudioSession::sharedInstance(); }

// The current microphone profile; none without a store or when the route has no profiles.
Calibrations::CalibrationRef currentCal() {
    return calibrationsStore ? calibrationsStore->currentCalibration() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Route and channels

void AvHelper::getRouteName() {
    // The session is activated before the route is read, so that the names, counts and flags below
    // describe the active session's route.
    activateAudioSession(true);
    AudioSession& s = session();
    const platform::AudioRouteDescription route = s.currentRoute();
    // With several inputs the last one wins. With none, the name and type of the previous route
    // stay and the flags below are worked out from them.
    for (const AudioPortDescription& in : route.inputs) {
        inputPortName = in.portName.trimmed();
        inputSourceName = inputPortName;
        inputPortType = in.portType;
        inputChannelCount = s.inputNumberOfChannels();
    }
    // The loop only tests whether there is an output at all; without one the previous count stays.
    for (qsizetype i = 0; i < route.outputs.size(); ++i) outputChannelCount = s.outputNumberOfChannels();

    // Cleared first because the branches below only set the flags that apply; without this, a flag
    // of the previous microphone would survive a route change.
    usbInputActive = 0;
    stereoOutputRoute = 1;
    usbTestMicActive = 0;
    usbPrecisionMicActive = 0;
    // Takes the session's answer alone; the USB branch below may still overrule it with 0.
    inputGainSettable = gainCanBeChanged() ? 1 : 0;

    // References, not copies: writing inputPortName also changes what name reads. That is why the
    // branches replace it only after their last comparison.
    const QString& type = inputPortType;
    const QString& name = inputPortName;
    if (type == platform::kAudioPortBuiltInMic) {
        // A built-in microphone with one output channel gives 0; with two output channels the flag
        // keeps the 1 set above.
        if (outputChannelCount <= 1) stereoOutputRoute = 0;
    } else if (type == platform::kAudioPortHeadsetMic) {
        if (name == "Quillet" || name == "Quillet2") {
            usbInputActive = 1;
            usbTestMicActive = 1;
        } else if (name == "Sandry") {
            usbInputActive = 1;
            usbPrecisionMicActive = 1;
            accessoryTypeCode = AccessoryTypePrecisionMic;
        } else {
            logf("MicrophoneWired route %s", qPrintable(name));
            // An unknown wired name counts as an external input. Only the plain headset name
            // leaves the flag at 0.
            if (name != "Headset Microphone") usbInputActive = 1;
        }
    } else if (type == platform::kAudioPortUSBAudio) {
        // With an interface or test microphone accessory attached, the USB flags stay 0 and the
        // session's answer about the gain stands.
        if (!interfaceAccessoryPresent && !testMicAccessoryPresent) {
            usbInputActive = 1;
            if (name == "Quillet" || name == "QK4571")
                usbTestMicActive = 1;
            else if (name == "Sandry")
                usbPrecisionMicActive = 1;
            inputGainSettable = 0;
        }
        // Changes the shown name only; inputSourceName keeps the one the device gave.
        if (name == "Tarnwick") inputPortName = QStringLiteral("Merrowind");
    } else {
        logf(" ->*** Undetermined globalPortType");
        inputPortName = inputPortType;
    }
    // A phone's own microphones: the built-in one, or its headset's.
    const bool phoneMicPort = type == platform::kAudioPortBuiltInMic || type == platform::kAudioPortHeadsetMic;
    // The port type alone does not decide: the same type on a desktop gives 0.
    inputIsPhoneMicrophone = phoneMicPort && Calibrations::deviceIsPhoneOrTablet() ? 1 : 0;
    // Taken after the flag above, which is tied to the DC blocker's corner; keep this order. The
    // second channel's pole is not touched.
    dcStripCoeffs[0] = firstDcStripPole();
    // Set even when the port type was not recognised: it tells that the route was read, not that
    // its type is known.
    routeTypeKnown = true;
}

bool AvHelper::portTypeHasBeenSet() { return routeTypeKnown; }

// Also refreshes maxOutputChannels. This is the most the hardware offers, whereas
// getNumberOfInputChannels gives the count in use now.
int AvHelper::numInputChannels() {
    maxInputChannels = session().maximumInputNumberOfChannels();
    maxOutputChannels = session().maximumOutputNumberOfChannels();
    return maxInputChannels;
}

int AvHelper::getNumberOfInputChannels() { return session().inputNumberOfChannels(); }

void AvHelper::channelMapperNumChannels(int, int, int) {}

// ---------------------------------------------------------------------------------------------
// Gain and microphone

void AvHelper::getInputGainSetting() {
    // The lock counts here only for an interface accessory or a USB input. With the lock on and a
    // settable session, a USB input gives 0 and the built-in microphone gives 1.
    bool settable = session().isInputGainSettable();
    if (interfaceAccessoryPresent || usbInputActive) settable = settable && inputGainLocked == 0;
    inputGainSettable = settable ? 1 : 0;
}

// Asks the session, and activates it on the way; a failed activation is logged and the question is
// asked all the same. The profile's field of the same name, used in setInputGain, is a separate
// permission.
bool AvHelper::gainCanBeChanged() {
    QString error;
    if (!session().setActive(true, &error)) logf("couldnt set session active gainCanBeChanged");
    return session().isInputGainSettable();
}

float AvHelper::inputGain() { return session().inputGain(); }

// Passes three gates in turn: the lock, the current profile's permission and the session itself. A
// missing profile counts as not permitted. setCurrentInternalMicGain uses the result to decide
// whether the ranges differ, so a refusal must not be reported as success.
bool AvHelper::setInputGain(float gain) {
    auto cal = currentCal();
    const int calAllowsGain = cal ? cal->gainCanBeChanged : 0;
    if (inputGainLocked) {
        logf(" disableInputGainChanges active");
        return false;
    }
    if (!calAllowsGain) return false;
    QString error;
    if (!session().setInputGain(gain, &error)) {
        logf("couldn't set input gain:%s", qPrintable(error));
        return false;
    }
    return true;
}

namespace {

// The gain setCurrentInternalMicGain gives a range: the profile's, else the device table's,
// else the fallbacks of the gain-fix setting. fellBack tells the last.
float micGainForRange(int range, const Calibrations::CalibrationRef& cal, float device, bool* fellBack) {
    // The profile stores thousandths: 450 becomes 0.45. A stored 0 or 1 does not exceed 0.001 and
    // counts as not set, so the device's gain is used. The same happens for a range other than low
    // or high.
    float profileGain = 0.0f;
    if (cal) {
        if (range == InputRangeHigh)
            profileGain = float(cal->highGain) / 1000.0f;
        else if (range == InputRangeLow)
            profileGain = float(cal->lowGain) / 1000.0f;
    }
    float gain = profileGain > 0.001f ? profileGain : device;

    platform::Defaults& defaults = platform::Defaults::standard();
    // Read again on each call, even when no fallback is needed, so the shared value follows the
    // stored setting.
    inputGainFixMode = int32_t(defaults.integerForKey(audiokeys::kIOS8GainFix));
    const float gainOverride = defaults.floatForKey(audiokeys::kGainOverride);

    *fellBack = gain == 0.0f;
    // The exact comparison works because a profile gain that was accepted is above 0.001: only a
    // device value of zero can bring a zero here.
    if (gain == 0.0f) {
        // The override reaches the shared mode only in the fallback, and the next call replaces it
        // with the stored setting again. The load() is needed because one atomic cannot be
        // assigned from another.
        if (inputGainFixOverride != 0) inputGainFixMode = inputGainFixOverride.load();
        // The stored override gain serves every range but the low one, and its threshold depends
        // on the mode: 0.0005 is used in mode 2, while in the other modes it is too small and
        // 0.0178 is taken.
        if (inputGainFixMode == 2) {
            if (range == InputRangeLow)
                gain = 0.85f;
            else
                gain = gainOverride > 0.00001f ? gainOverride : 0.7f;
        } else {
            if (range == InputRangeLow)
                gain = 0.375f;
            else
                gain = gainOverride > 0.001f ? gainOverride : 0.0178f;
        }
    }
    return gain;
}

bool anyAccessory() { return interfaceAccessoryPresent || testMicAccessoryPresent || precisionAccessoryPresent; }

}  // namespace

// Works out the gain for currentMicRange, sets it and records in activeCalRangesAlike whether the
// ranges really differ: 0 keeps the profile's figure for each range, 1 treats them as one level.
void AvHelper::setCurrentInternalMicGain() {
    // These inputs have ranges of their own, so no session gain is set for them.
    if (interface2Present || precisionAccessoryPresent || usbPrecisionMicActive) {
        activeCalRangesAlike = 0;
        return;
    }
    // Nothing differs between the ranges of a USB microphone, nor of a route whose gain is not
    // ours to set (the desktop's inputs): each reads like the low range.
    if ((usbInputActive && !usbTestMicActive) || (!anyAccessory() && !gainCanBeChanged())) {
        activeCalRangesAlike = 1;
        return;
    }

    const float device = Calibrations::gainForThisDeviceRange(currentMicRange);
    // Reached with a fixed gain only when an accessory is attached, since the test above has
    // returned for the other inputs. The high range then gives way to the low one in the shared
    // state as well.
    if (!gainCanBeChanged() && currentMicRange == InputRangeHigh) currentMicRange = InputRangeLow;
    const int range = currentMicRange;

    auto cal = currentCal();
    if (!cal) logf(" -no cal");
    bool fellBack = false;
    const float gain = micGainForRange(range, cal, device, &fellBack);
    if (fellBack) logf(" gain fallback!");
    // False when the gain is locked, the profile forbids it or the session refuses. For a built-in
    // microphone with the lock on, this makes the ranges alike.
    const bool applied = setInputGain(gain);
    // A gain not set leaves every range at the same level; an accessory's own ranges keep the
    // profile's figures, as does an analogue gain that was set.
    activeCalRangesAlike = !anyAccessory() && !applied ? 1 : 0;
}

// Stores the range and then applies it in the way the input needs: through Ploverbox, by switching
// channel, or by the session's gain.
void AvHelper::setNewMicRange(int32_t range) {
    // Must come first: setCurrentInternalMicGain takes no argument and reads the range from here.
    currentMicRange = range;
    if (interface2Present || testMicAccessoryPresent) {
        activeCalRangesAlike = 0;
        Ploverbox::setMicGain(range);
    } else if (usbInputActive && usbPrecisionMicActive) {
        activeCalRangesAlike = 0;
        // The precision microphone carries its two ranges on two channels.
        activeCalChannel = range != 0 ? 1 : 0;
        // Writes into the current profile itself, so the profile and activeCalChannel name the
        // same channel.
        if (auto cal = currentCal()) cal->channel = activeCalChannel;
        logf("set:%d", activeCalChannel.load());
    } else {
        setCurrentInternalMicGain();
    }
    // Saves the range that was asked for, even where setCurrentInternalMicGain has lowered
    // currentMicRange from high to low.
    platform::Defaults::standard().setInteger(audiokeys::kMicRange, range);
}

// Publishes what the current input needs from its profile. The argument is not used: the range
// comes from currentMicRange. A line profile leaves everything unchanged.
void AvHelper::setCurrentInputSourceSettingsForMic(int32_t) {
    auto cal = currentCal();
    if (cal && cal->inputType == CalibrationInputLine) return;
    if (interface2Present) {
        // Without a profile, phantom power goes off and both gains become 0, so nothing of the
        // previous profile stays in force.
        phantomPowerOn = cal && cal->phantomOn ? 1 : 0;
        interfaceMicGainLow = cal ? cal->lowGain : 0;
        interfaceMicGainHigh = cal ? cal->highGain : 0;
        // Copies the three trims of one line profile. A missing profile gives 0.0 for each, so old
        // trims do not linger.
        auto trims = [](const Calibrations::CalibrationRef& p, std::atomic<double>& low, std::atomic<double>& mid,
                        std::atomic<double>& high) {
            low = p ? p->lowCal : 0.0;
            mid = p ? p->midCal : 0.0;
            high = p ? p->highCal : 0.0;
        };
        Calibrations* store = calibrationsStore;
        trims(store ? store->currentLineCalibration : nullptr, lineTrimLow, lineTrimMid, lineTrimHigh);
        trims(store ? store->currentLineCalibrationL : nullptr, lineTrimLeftLow, lineTrimLeftMid, lineTrimLeftHigh);
        trims(store ? store->currentLineCalibrationR : nullptr, lineTrimRightLow, lineTrimRightMid, lineTrimRightHigh);
        return;
    }
    if (testMicAccessoryPresent) return;
    // Built-in, headset and USB test microphones get a gain. The USB precision microphone keeps
    // its range, which setNewMicRange maps to a channel. Any other USB input has no ranges and is
    // put on the low one.
    if (!usbInputActive || usbTestMicActive)
        setCurrentInternalMicGain();
    else if (usbPrecisionMicActive)
        return;
    else
        currentMicRange = InputRangeLow;
}

void AvHelper::verifySelectedMicType() {
    // The profiles are restored first because the hook and the reads of the current profile below
    // come after it and should meet those of the new route.
    if (calibrationsStore) calibrationsStore->restoreCalibrationsForCurrentRoute();
    if (!sharedMuxExists)
        if (auto& create = muxHooks().createFromFile) create();
    auto cal = currentCal();
    auto line = calibrationsStore ? calibrationsStore->currentLineCalibration : nullptr;
    channelMapperNumChannels(getNumberOfInputChannels(), cal ? cal->mappedChannel : 0, line ? line->mappedChannel : 0);
}

// The result points into the port's own list, so the port must outlive it. Names are compared
// exactly, including case.
const AudioDataSourceDescription* AvHelper::tryInputDataSource(const QString& name, const AudioPortDescription& port) {
    for (const AudioDataSourceDescription& source : port.dataSources)
        if (source.dataSourceName == name) return &source;
    return nullptr;
}

// Returns true when the named source was found, or when an external input makes the choice
// pointless. A fallback source is set as well, but the result is then false. A refusal by the
// session is only logged and does not change the result.
bool AvHelper::setupInputForBuiltInMic(const QString& name) {
    iosMajorVersion = GeneratorPanelAudio::iOSMajorVer();
    if (usbInputActive || interfaceAccessoryPresent || testMicAccessoryPresent || precisionAccessoryPresent)
        return true;
    AudioSession& s = session();
    if (!s.isInputAvailable()) {
        logf(" no session or input");
        return false;
    }
    // Kept in a local list because builtIn and source point into it until the end of the method.
    const QList<AudioPortDescription> inputs = s.availableInputs();
    const AudioPortDescription* builtIn = nullptr;
    for (const AudioPortDescription& port : inputs)
        if (port.portType == platform::kAudioPortBuiltInMic) {
            builtIn = &port;
            break;
        }
    if (!builtIn) {
        logf(" NO built in mic port");
        return false;
    }
    // The built-in microphone must already be in the current route; otherwise this method would
    // pull the input away from whatever is in use.
    bool builtInInRoute = false;
    for (const AudioPortDescription& in : s.currentRoute().inputs)
        if (in.UID == "Built-In Microphone") builtInInRoute = true;
    if (!builtInInRoute) return false;

    const AudioDataSourceDescription* source = tryInputDataSource(name, *builtIn);
    const bool found = source != nullptr;
    // The first of these that exists is taken, in this order. Asked for "Front" on a port with
    // "Top" and "Bottom", it sets "Bottom" and the method returns false.
    for (const char* fallback : {"Bottom", "Right", "Top"})
        if (!source) source = tryInputDataSource(QString::fromLatin1(fallback), *builtIn);
    QString error;
    if (source && !s.setPreferredDataSource(*builtIn, source, &error)) logf(" setPreferredDataSource failed");
    if (!s.setPreferredInput(builtIn, &error)) logf(" setPreferredInput failed");
    return found;
}

// ---------------------------------------------------------------------------------------------
// Input selection

std::optional<AudioPortDescription> AvHelper::audioPortForSource(int32_t kind) {
    AudioSession& s = session();
    QString error;
    if (!s.setCategory(platform::AudioSessionCategory::PlayAndRecord, 0, &error)) {
        logf("setCategory failed");
        return std::nullopt;
    }
    if (!s.setActive(true, &error)) {
        logf("setActive failed");
        return std::nullopt;
    }
    // An unknown kind falls through to the built-in microphone; it is not an error.
    const QString& type = kind == AudioPortKindHeadsetMic ? platform::kAudioPortHeadsetMic
                          : kind == AudioPortKindUSBAudio ? platform::kAudioPortUSBAudio
                                                          : platform::kAudioPortBuiltInMic;
    for (const AudioPortDescription& port : s.availableInputs())
        if (port.portType == type) return port;
    return std::nullopt;
}

// Sets the data source, then its polar pattern, then the port. A failure returns at once and
// leaves the preferences already set in place.
int32_t AvHelper::selectInputSource(int32_t kind, int32_t dataSourceIndex, int32_t polarPatternIndex) {
    const std::optional<AudioPortDescription> port = audioPortForSource(kind);
    // A session that could not be configured or activated ends here too and gives the same result
    // as a missing port.
    if (!port) {
        logf("desired port %d not available", kind);
        return SelectInputPortNotAvailable;
    }
    AudioSession& s = session();
    QString error;
    // An index outside the list, such as -1, leaves the data source alone. The polar pattern is
    // then skipped too, since patterns belong to a source.
    if (dataSourceIndex >= 0 && dataSourceIndex < port->dataSources.size()) {
        const AudioDataSourceDescription& source = port->dataSources[dataSourceIndex];
        if (verboseLogging) {
            const AudioDataSourceDescription* selected = port->selectedSource();
            logf(" selected data source: %s", selected ? qPrintable(selected->dataSourceName) : "none");
            logf(" attempting data source: %s", qPrintable(source.dataSourceName));
        }
        if (!s.setPreferredDataSource(*port, &source, &error)) {
            logf("setPreferredDataSource failed");
            return SelectInputDataSourceFailed;
        }
        if (polarPatternIndex >= 0 && polarPatternIndex < source.supportedPolarPatterns.size()) {
            const QString& pattern = source.supportedPolarPatterns[polarPatternIndex];
            if (verboseLogging) logf("Attempting to set polar pattern to %s", qPrintable(pattern));
            if (!s.setPreferredPolarPattern(*port, source, pattern, &error)) {
                logf("setPreferredPolarPattern failed");
                return SelectInputPolarPatternFailed;
            }
        }
    }
    if (!s.setPreferredInput(&*port, &error)) {
        logf("setPreferredInput failed");
        return SelectInputPreferredInputFailed;
    }
    return SelectInputSuccess;
}

namespace {

QString kindLine(const AudioPortDescription& port) {
    if (port.portType == platform::kAudioPortLineIn) return QStringLiteral("Line Input found");
    if (port.portType == platform::kAudioPortUSBAudio) return QStringLiteral("USB Audio found");
    if (port.portType == platform::kAudioPortBuiltInMic) return QStringLiteral("Built-in Mic found");
    if (port.portType == platform::kAudioPortHeadsetMic) return QStringLiteral("Headset Mic found");
    return QStringLiteral("Other input source found");
}

// Device-given names go into the report as text only, capped like every shown name.
QString nm(const QString& name) { return GeneratorPanelAudio::shownName(name); }

QString sourceName(const AudioDataSourceDescription* source) {
    return source ? nm(source->dataSourceName) : QStringLiteral("none");
}

}  // namespace

// Lists the available ports, then the current route and the preferred port. The text is both
// logged and returned.
QString AvHelper::demonstrateInputSelection() {
    prepareAudioSession();
    AudioSession& s = session();
    QStringList lines;
    lines << QStringLiteral("     Device Audio Input Hardware\n");
    const QList<AudioPortDescription> inputs = s.availableInputs();
    lines << QStringLiteral("\n--- Ports available on %1: %2 ---")
                 .arg(nm(QSysInfo::machineHostName()))
                 .arg(inputs.size());
    for (const AudioPortDescription& port : inputs) {
        lines << QStringLiteral("\n**********");
        lines << QStringLiteral("Port :\"%1\": UID:%2").arg(nm(port.portName), nm(port.UID));
        if (!port.dataSources.isEmpty())
            lines << QStringLiteral("Port has %1 data sources").arg(port.dataSources.size());
        lines << kindLine(port);
        for (const AudioDataSourceDescription& source : port.dataSources) {
            QStringList patterns;
            for (const QString& p : source.supportedPolarPatterns) patterns << nm(p);
            lines << QStringLiteral("\nName:%1 (%2) \nPolar:%3 \nType:%4 \nPatterns:%5")
                         .arg(nm(source.dataSourceName))
                         .arg(source.dataSourceID)
                         .arg(nm(source.selectedPolarPattern), nm(source.orientation),
                              QStringLiteral("(") + patterns.join(QStringLiteral(", ")) + QStringLiteral(")"));
        }
    }
    lines << QStringLiteral("\n----  Current Selected Ports ----\n");
    const platform::AudioRouteDescription route = s.currentRoute();
    for (const AudioPortDescription& in : route.inputs) {
        lines << QStringLiteral("\nInput Port :\"%1\":").arg(nm(in.portName));
        lines << QStringLiteral("Port has %1 data sources").arg(in.dataSources.size());
        const AudioDataSourceDescription* selected = in.selectedSource();
        lines << QStringLiteral("Selected data source:%1").arg(sourceName(selected));
        lines << QStringLiteral("Selected polar pattern:%1")
                     .arg(selected ? nm(selected->selectedPolarPattern) : QStringLiteral("none"));
    }
    for (const AudioPortDescription& out : route.outputs) {
        lines << QStringLiteral("\nOutput Port :\"%1\":").arg(nm(out.portName));
        lines << QStringLiteral("Port has %1 data sources").arg(out.dataSources.size());
        lines << QStringLiteral("Selected data source:%1").arg(sourceName(out.selectedSource()));
    }
    // The preferred source is an index, checked against the list before use; one outside it is
    // shown as "none".
    if (const std::optional<AudioPortDescription> preferred = s.preferredInput()) {
        const AudioDataSourceDescription* source = preferred->preferredDataSource >= 0 &&
                                                           preferred->preferredDataSource <
                                                               preferred->dataSources.size()
                                                       ? &preferred->dataSources[preferred->preferredDataSource]
                                                       : nullptr;
        lines << QStringLiteral("\nPreferred Port: %1 Source:%2\n").arg(nm(preferred->portName), sourceName(source));
    } else {
        lines << QStringLiteral("\nNo Preferred Port set");
    }
    QString text;
    // Each entry is logged on its own, while the returned text joins them with line ends.
    for (const QString& line : lines) {
        platform::logLine(line.toStdString());
        text += line + QLatin1Char('\n');
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Permission

void AvHelper::checkMicPermission() {
    // Does nothing before start-up is done, nor while an earlier refusal is being shown, so alerts
    // do not pile up.
    if (!startupDone || micPermissionAlertPending) return;
    session().requestRecordPermission([](bool granted) {
        if (granted) return;
        logf(" MIC PERM NOT GRANTED");
        // Raised around the waiting call, so that a check made in that time returns early. The
        // alert is built on the main thread, whichever thread the answer arrives on.
        micPermissionAlertPending = true;
        platform::runOnMainAndWait([] { showMicPermisionError(); });
        micPermissionAlertPending = false;
    });
}

void AvHelper::showMicPermisionError() {
    auto alert = platform::Alert::make(
        QStringLiteral("Microphone Access Denied"),
        QStringLiteral("This program needs access to the microphone.\n\nAllow microphone access for Quorvex in the "
                       "desktop's privacy settings (or its sandbox's permissions), and make sure the input device is "
                       "not muted in the desktop's sound settings."));
    alert->addAction(QStringLiteral("OK"));
    platform::Alert::present(alert);
}

// ---------------------------------------------------------------------------------------------
// Multiplexer stepping timer

namespace {
// One timer for the process, created on first use and so independent of the order in which static
// objects are built.
platform::RepeatingTimer& muxTimer() {
    static platform::RepeatingTimer timer;
    return timer;
}
}  // namespace

// The hooks are filled in from outside; the callers here test each one before calling it.
AvHelper::MuxHooks& AvHelper::muxHooks() {
    static MuxHooks hooks;
    return hooks;
}

// Stops the multiplexer first, so a restart never leaves two timers running, and each early return
// below leaves it stopped on the normal channel.
void AvHelper::startMux() {
    endMux();
    if (!sharedMuxExists || !muxEnabled) return;
    // Stepping needs at least three input channels at the hardware's maximum, not in the current
    // route. The call also refreshes both stored maxima.
    if (numInputChannels() < 3) return;
    if (platform::Defaults::standard().integerForKey(audiokeys::kFftBitMode) == 0) return;
    // Copied once for the run: a new time published while the timer is running takes effect at the
    // next start.
    muxTimePerMic = muxTimePerMicrophone.load();
    // The timer ticks every half second, so a time of 0.9 is reached on the second tick, at 1.0
    // second.
    if (muxTimePerMic < 0.9f) return;
    muxTimer().start(0.5, [] { updateMux(); });
    muxRunningForInput = 1;  // enabled, and now running
}

void AvHelper::updateMux() {
    // Must equal the interval given to the timer in startMux, or the elapsed time drifts from the
    // real one.
    muxElapsed += 0.5f;
    // The time per microphone is rounded up to the next half second: 1.2 switches on the third
    // tick, at 1.5. The excess is dropped, not carried over, so the steps stay equally long.
    if (muxElapsed >= muxTimePerMic) {
        muxElapsed = 0.0f;
        if (auto& next = muxHooks().nextChannel) next();
    }
}

// Clears the running flag before the channel goes back to the profile's, so the input readers do
// not take that channel for a multiplexer step. startMux also calls it when nothing is running.
void AvHelper::endMux() {
    muxRunningForInput = 0;
    muxTimer().stop();
    setNormallyMappedChannel();
}

// The current profile decides the channel; without one it is channel 0.
void AvHelper::setNormallyMappedChannel() {
    auto cal = currentCal();
    muxCurrentChannel = cal ? cal->mappedChannel : 0;
}

// ---------------------------------------------------------------------------------------------
// Kept for diagnostics; nothing calls them.

void AvHelper::logCurrentAudioRoute(const QString& tag) {
    const platform::AudioRouteDescription route = session().currentRoute();
    for (const AudioPortDescription& in : route.inputs)
        logf("[%s] Current input: %s", qPrintable(tag), qPrintable(nm(in.portName)));
    for (const AudioPortDescription& out : route.outputs)
        logf("[%s] Current output: %s", qPrintable(tag), qPrintable(nm(out.portName)));
}

// Only a device that appeared or went away asks for a reset; other reasons for a route change do
// not.
bool AvHelper::needsAudioReset(const QVariantMap& routeChange) {
    const int reason =
        int(platform::Defaults::integerValue(routeChange.value(platform::kAudioSessionOutputDeviceDidChangeReasonKey)));
    return reason == platform::AudioSessionRouteChangeReasonNewDeviceAvailable ||
           reason == platform::AudioSessionRouteChangeReasonOldDeviceUnavailable;
}

// Runs the whole range change again with the same value: gain or channel are applied anew and the
// setting is saved once more, now as currentMicRange has it, lowered or not.
void AvHelper::refreshCorvale() { setNewMicRange(currentMicRange); }

// Activates the session as audioPortForSource does. An empty list may mean that there is no such
// port or that the port has no data sources.
QList<AudioDataSourceDescription> AvHelper::dataSourceArrayForSource(int32_t kind) {
    const std::optional<AudioPortDescription> port = audioPortForSource(kind);
    if (!port) return {};
    if (verboseLogging) {
        QStringList names;
        for (const AudioDataSourceDescription& source : port->dataSources) names << nm(source.dataSourceName);
        logf("** %s : %s", qPrintable(nm(port->portName)), qPrintable(names.join(QStringLiteral(", "))));
    }
    return port->dataSources;
}
