// The hub's naming of the current input for the range labels, the input-source re-check and
// the small string and number helpers kept beside them.
#include <cmath>

#include <QStringList>
#include <QVariantList>

#include "audio/accessory/AccessoryState.h"
#include "audio/AudioServices.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/LinkPeer.h"
#include "audio/calibration/Calibrations.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "audio/engine/RemoteAudio.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"

namespace {

// One of the range keys: stereo or one input, by range (0 low, 1 mid, any other value high).
QString rangeKey(bool stereo, int range) {
    if (stereo) return range == 0 ? "StLowRangeKey" : range == 1 ? "StMidRangeKey" : "StHighRangeKey";
    return range == 0 ? "LowRangeKey" : range == 1 ? "MidRangeKey" : "HighRangeKey";
}

// The localised key's text with its one "%@" replaced by the name. The name is inserted as it
// stands: nothing in it is read as a format.
QString formatWithName(const QString& key, const QString& name) {
    // The marker is looked up once, before the name goes in, so a "%@" inside the name is left
    // alone. A localised text that has no marker is returned as it is, without the name.
    QString text = platform::localized(key);
    const qsizetype at = text.indexOf(QStringLiteral("%@"));
    if (at >= 0) text.replace(at, 2, GeneratorPanelAudio::shownName(name));
    return text;
}

// Gives 0 when there is no store or no current calibration, so callers cannot tell that case from
// a calibration whose inputType is 0.
int currentCalibrationInputType() {
    auto cal = calibrationsStore ? calibrationsStore->currentCalibration() : nullptr;
    return cal ? cal->inputType : 0;
}

}  // namespace

QString GeneratorPanelAudio::shownName(const QString& name) {
    QString out;
    out.reserve(std::min<qsizetype>(name.size(), kMaxShownNameLength));
    for (QChar c : name) {
        // The limit counts UTF-16 units, not visible characters: a 70-unit name stops at 64, or at
        // 63 when the cut would split a surrogate pair.
        if (out.size() >= kMaxShownNameLength) break;
        // Each replacement is one for one, so the length is unchanged. The two separators are
        // tested by value because they do not belong to the control category.
        out.append(c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
                       ? QChar(' ')
                       : c);
    }
    // Do not leave half of a surrogate pair at the cut.
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    return out;
}

// The first matching state wins. A running remote stream comes before the local checks, so a
// deselected or unavailable local input does not hide the peer's microphone name.
QString GeneratorPanelAudio::inputSourceText() {
    if (isRemoteAudioRunning()) {
        const LinkPeer* link = AudioServices::link();
        return QStringLiteral("Remote: ") + shownName(link ? link->remoteMicName() : QString());
    }
    if (inputDeselected) return QString();
    if (!audioInputAvailable) return QStringLiteral("No input");
    if (interface2Present) {
        if (stereoLineInputMode) return formatWithName(rangeKey(true, currentLineRange), activeCalName);
        // Only a line calibration is labelled with the line range; any other type is named as a
        // microphone, with the microphone's own range.
        if (currentCalibrationInputType() == CalibrationInputLine)
            return formatWithName(rangeKey(false, currentLineRange), activeCalName);
        return micSourceName();
    }
    if (interfaceAccessoryPresent) {
        if (stereoLineInputMode) return formatWithName(rangeKey(true, currentLineRange), QStringLiteral("Pbx"));
        // Indexes below 2 are named as microphones; from 2 up the label shows the line range.
        if (selectedInputIndex < 2) return micSourceName();
        return formatWithName(rangeKey(false, currentLineRange), QStringLiteral("Pbx"));
    }
    QString text = micSourceName();
    // The channel counts from zero, so channel 0 reads "MUX 1". arg() runs on the suffix alone, so
    // a "%1" in the microphone's name is not filled in.
    if (muxRunningForInput) text += QStringLiteral(": MUX %1").arg(muxCurrentChannel + 1);
    return text;
}

QString GeneratorPanelAudio::micSourceName() {
    if (!activeCalGainCanBeChanged) return shownName(activeCalName);
    // A microphone has two ranges here: any non-zero value is high, whereas rangeKey() takes 1 as
    // mid.
    return formatWithName(currentMicRange != 0 ? QStringLiteral("HighRangeKey") : QStringLiteral("LowRangeKey"),
                          activeCalName);
}

// With an interface accessory attached, the range decides the text and both sides read the same.
QString GeneratorPanelAudio::lineInputSourceText(bool left) {
    if (inputDeselected) return QString();
    if (!audioInputAvailable) return QStringLiteral("No input");
    if (!interfaceAccessoryPresent) {
        if (usbInputActive) return left ? QStringLiteral("USB Left Input") : QStringLiteral("USB Right Input");
        return left ? QStringLiteral("Left Input") : QStringLiteral("Right Input");
    }
    switch (currentLineRange.load()) {
    case 0:
        return QStringLiteral("Pbx Line Low Range");
    case 1:
        return QStringLiteral("Pbx Line Mid Range");
    default:
        return QStringLiteral("Pbx Line High Range");
    }
}

QString GeneratorPanelAudio::routeNameString() { return inputPortName; }

// Order matters when several flags are set: the interface outranks the test microphone, which
// outranks USB. applyRemoteMicType() can set the last two during remote audio, so the answer may
// then describe the peer's input.
int GeneratorPanelAudio::currentMicType() {
    if (interfaceAccessoryPresent) return InputSourceInterfaceAccessory;
    if (testMicAccessoryPresent) return InputSourceTestMicAccessory;
    if (usbInputActive) return InputSourceExternal;
    return InputSourceBuiltInMic;
}

void GeneratorPanelAudio::verifySelectedMicType() { AvHelper::verifySelectedMicType(); }

void GeneratorPanelAudio::getInputSourceNames() {
    AudioServices::askMicPermission();
    verifySelectedMicType();
}

void GeneratorPanelAudio::setCurrentMicGain() { AvHelper::setCurrentInternalMicGain(); }

bool GeneratorPanelAudio::isEmpty(const QString& string) { return string.trimmed().isEmpty(); }

// An empty string passes, and so do decimal digits of other scripts, since QChar::isDigit() is not
// limited to 0-9.
bool GeneratorPanelAudio::isAllDigits(const QString& string) {
    for (QChar c : string)
        if (!c.isDigit()) return false;
    return true;
}

QString GeneratorPanelAudio::getStringArrayValue(int index, const QStringList& array) {
    return index >= 0 && index < array.size() ? array[index] : QString();
}

double GeneratorPanelAudio::getDoubleArrayValue(int index, const QVariantList& array) {
    return index >= 0 && index < array.size() ? platform::Defaults::doubleValue(array[index]) : 0.0;
}

namespace {
// Thousands as "2k" (whole hundreds of ten) or "1.5k".
QString kiloString(double hz) {
    // The hundreds are truncated before the test: 2050 gives 20 and prints " 2k", while 1960 gives
    // 19 and prints "2.0k".
    if (int(hz / 100) % 10 == 0) return QString::asprintf("%2.0fk", hz / 1000);
    return QString::asprintf("%3.1fk", hz / 1000);
}
}  // namespace

QString GeneratorPanelAudio::freqString(double hz) {
    if (!std::isfinite(hz)) hz = 0;  // an int conversion of a non-number is undefined
    if (hz >= 1000) return kiloString(hz);
    int v;
    // The rounding step grows with frequency: 437 becomes 440, 128 becomes 130 and 31.5 goes up to
    // 32. The kilo test has already run, so 997 prints as "1000", not "1k".
    if (hz > 350)
        v = int(hz / 10 + 0.5) * 10;
    else if (hz > 75)
        v = int(hz / 5 + 0.5) * 5;
    else
        v = int(std::ceil(hz));
    return QString::asprintf("%3.0d", v);
}

QString GeneratorPanelAudio::freqStringLog(double hz, int step) {
    if (!std::isfinite(hz)) hz = 0;
    if (step <= 0) step = 1;  // a zero step would divide by zero
    // Snaps down to a multiple of step before the display rounding, so both can show: 399 with
    // step 25 becomes 375, then 380.
    const int v = (int(hz) / step) * step;
    if (v > 999) return kiloString(v);
    int shown = v;
    if (v > 350)
        shown = int(v / 10.0 + 0.5) * 10;
    else if (v > 75)
        shown = int(v / 5.0 + 0.5) * 5;
    return QString::asprintf("%3.0d", shown);
}

bool GeneratorPanelAudio::isInputSourceType(int type, int number) { return type == 0 && number == 0; }

// The type plays no part; every negative index becomes -1.
int GeneratorPanelAudio::calIndexForType(int, int index) { return index < 0 ? -1 : index; }

QString GeneratorPanelAudio::uniqueAudioID() { return QString(); }
