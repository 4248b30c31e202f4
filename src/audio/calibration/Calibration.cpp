/*
 * Creates, stores and applies the calibration profile of an audio input. What the input is comes
 * from the process-wide presence flags, the accessory hook and the current route description, so
 * these must be up to date before a profile is made or activated. The strings describing the route
 * are hashed into an id, which later ties a stored profile to the input it was made on. A new
 * profile takes its starting values from the route, a stored one from a range-checked JSON object.
 * Activation then reads the compensation file and, for the live route only, hands gains and
 * phantom power to the hardware.
 */
#include "audio/calibration/Calibration.h"

#include <cmath>
#include <limits>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QLocale>

#include "audio/AudioServices.h"
#include "audio/calibration/Calibrations.h"
#include "audio/calibration/CompensationFileParser.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "platform/FileNames.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Device.h"
#include "platform/files/FileNotice.h"
#include "platform/Log.h"
#include "audio/AudioSettingKeys.h"

using platform::iCloudStorageMode;
using platform::logf;
using platform::verboseLogging;

// Side results of the route queries below: each query overwrites its own one, and lastUsbPortUID
// changes only when the device name is asked for on a USB route.
QString Calibration::lastDeviceName;
QString Calibration::lastModel;
QString Calibration::lastSerialNumber;
QString Calibration::lastUsbPortUID;

namespace {

constexpr int kSaveRecallCalibrationLog = 48;

CalibrationHooks& hooks() { return CalibrationHooks::shared(); }

bool microphoneAccessory() { return testMicAccessoryPresent != 0; }
bool precisionMicIsInput() { return precisionAccessoryPresent != 0 || usbPrecisionMicActive != 0; }

// The platform identification's rule, on the model string the calibration code uses.
bool isUsbCDevice() {
    const QString m = Calibrations::platformString();
    return m.startsWith(QLatin1String("iPad8")) || m.startsWith(QLatin1String("iPad13"));
}

// A missing key, a value that is no number and a number outside the int32 range all give the
// fallback. The range is tested before the cast because converting an out-of-range double to an
// integer is undefined in C++. A fraction is cut off, so 2.9 reads as 2.
int32_t readInt32(const QJsonObject& o, const char* key, int32_t fallback = 0) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return fallback;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < double(std::numeric_limits<int32_t>::min()) ||
        d > double(std::numeric_limits<int32_t>::max()))
        return fallback;
    return int32_t(d);
}

// A missing key and a level that trimIsUsable refuses both read as 0 dB, so nothing infinite or
// huge gets from a file into a trim.
float readFloat(const QJsonObject& o, const char* key) {
    const double d = o.value(QLatin1String(key)).toDouble(0.0);
    return Calibration::trimIsUsable(d) ? float(d) : 0.0f;
}

QString readString(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString().left(Calibrations::kMaxStringLength);
}

// A missing key is not an error and gives 0. A key that is there but unreadable also gives 0 and
// sets *partial. The flag is never cleared here, so one flag can collect the outcome of several
// reads; it may be null.
uint64_t readId(const QJsonObject& o, const char* key, bool* partial) {
    const QJsonValue v = o.value(QLatin1String(key));
    uint64_t id = 0;
    if (v.isUndefined() || Calibration::readStoredId(v, &id)) return id;
    if (partial) *partial = true;
    logf("Calibration archive: %s %s is not an id", key, qPrintable(v.toVariant().toString().left(40)));
    return 0;
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// The bounds lie one outside the int32 limits because the fraction is cut before the value is
// stored: 2147483647.9 still fits. NaN, infinities and anything further out give 0. For example,
// 115.5 becomes 115 and -0.7 becomes 0.
float wholeDb(double value) {
    if (!std::isfinite(value) || value <= double(std::numeric_limits<int32_t>::min()) - 1.0 ||
        value >= double(std::numeric_limits<int32_t>::max()) + 1.0)
        return 0.0f;
    return float(int32_t(value));  // toward zero
}

Calibration::~Calibration() = default;

// ---------------------------------------------------------------------------------------
// Route identity

uint64_t Calibration::stableHash(const QString& s) {
    // This is 64-bit FNV-1a over the UTF-8 bytes. The ids are archived, so changing the algorithm
    // or the encoding would orphan every stored profile. Empty text is 0 rather than the start
    // value, so that an empty field adds nothing to the sums built from these hashes.
    if (s.isEmpty()) return 0;
    uint64_t h = 14695981039346656037ULL;
    for (const char c : s.toUtf8()) {
        // The cast to unsigned char comes first: where char is signed, a byte above 127 would
        // otherwise spread its sign over the upper 56 bits and give another id.
        h ^= uint64_t(static_cast<unsigned char>(c));
        h *= 1099511628211ULL;
    }
    return h;
}

AccessoryIdentity Calibration::currentAccessory() {
    return hooks().accessory ? hooks().accessory() : AccessoryIdentity{};
}

// The pattern takes the model first and the serial number second. Both go in with one arg call, so
// a percent sign in the model cannot be taken for the second place marker. Without both parts
// there is no file name at all, because a half-filled one could belong to several accessories.
QString Calibration::calFileNameForAccessory(const QString& pattern) {
    const AccessoryIdentity a = currentAccessory();
    if (a.modelNumber.isEmpty() || a.serialNumber.isEmpty()) return {};
    return FileNames::bareName(pattern.arg(a.modelNumber, a.serialNumber));
}

namespace {
// Kept in a setting, so a host-name change does not orphan the built-in route's profiles.
QString deviceUserVisibleName() {
    if (hooks().deviceUserName) return hooks().deviceUserName();
    return platform::Device::userAssignedName();
}
}  // namespace

// An attached accessory wins over a USB input, and the device's own name is used only when neither
// is there. The model and serial number queries test in the same order, so the three strings
// describe the same input.
QString Calibration::deviceNameForCurrentRoute() {
    QString v;
    if (interfaceAccessoryPresent || testMicAccessoryPresent) {
        v = currentAccessory().name;
    } else if (usbInputActive) {
        const RouteDescription r = Calibrations::currentRouteDescription();
        sendNewDebugText(QString::asprintf("%d inputs found", r.inputCount));
        sendNewDebugText(QStringLiteral("Input Port :\"%1\"USB:%2 UID:%3")
                             .arg(r.lastInputPortName)
                             .arg(int(usbInputActive))
                             .arg(r.lastInputPortUID));
        v = r.lastInputPortName;
        lastUsbPortUID = r.lastInputPortUID;
    } else {
        v = deviceUserVisibleName();
    }
    lastDeviceName = v;
    return v;
}

// A USB input has no model here, and no serial number in the next method; both stay empty. Only
// its port name tells it from another USB input.
QString Calibration::modelForCurrentRoute() {
    QString v;
    if (interfaceAccessoryPresent || testMicAccessoryPresent)
        v = currentAccessory().modelNumber;
    else if (!usbInputActive)
        v = Calibrations::platformString();
    lastModel = v;
    return v;
}

QString Calibration::serialNumberForCurrentRoute() {
    QString v;
    if (interfaceAccessoryPresent || testMicAccessoryPresent)
        v = currentAccessory().serialNumber;
    else if (!usbInputActive)
        v = Calibrations::currentRouteDescription().routeNameString;
    lastSerialNumber = v;
    return v;
}

// The three hashes are added with unsigned wrap-around, so an overflow is harmless and the order
// does not matter. For a USB input two of them are 0 and the id is simply the hash of the port
// name. The call also refreshes the last-seen strings as a side effect.
uint64_t Calibration::uniqueIdForCurrentRoute() {
    const QString serial = serialNumberForCurrentRoute();
    const QString model = modelForCurrentRoute();
    const QString device = deviceNameForCurrentRoute();
    const uint64_t id = stableHash(serial) + stableHash(model) + stableHash(device);
    sendNewDebugText(QStringLiteral("uniqueIdForCurrentRoute:%1 %2 %3 %4").arg(device, model, serial).arg(id));
    return id;
}

// Unlike the route id this one includes the profile's name and description, so renaming a profile
// changes it while routeID stays as it is.
uint64_t Calibration::uniqueIdForCurrentDevice() const {
    return stableHash(name) + stableHash(descript) + stableHash(deviceName) + stableHash(model) +
           stableHash(serialNumber);
}

// To be called after a change to the name, description, device name, model or serial number; until
// then uniqueID is the hash of the old values.
uint64_t Calibration::updateUniqueID() {
    uniqueID = uniqueIdForCurrentDevice();
    return uniqueID;
}

// An id of 0 stands for a missing or unreadable one and matches nothing, not even a route whose
// strings are all empty and whose own id is therefore 0.
bool Calibration::testMatchWithRoute(uint64_t id) const { return id != 0 && id == uniqueIdForCurrentRoute(); }

bool Calibration::testMatchWithCurrentRoute() const {
    const uint64_t current = uniqueIdForCurrentRoute();
    sendNewDebugText(QStringLiteral("testMatchWithCurrentRoute: %1 calRoute: %2").arg(current).arg(routeID));
    return routeID != 0 && routeID == current;
}

void Calibration::sendNewDebugText(const QString&) {}

// ---------------------------------------------------------------------------------------
// Offsets and compensation rules

float Calibration::lineInputOffsetLForRange(int range) const {
    // Without the interface the offset is 6 dB whatever the range. With it, a range above 2 gives
    // 96 dB and a negative one counts as 0, which keeps the index within the tables. Range 1 is 15
    // dB on the second generation and 6 dB on the first.
    if (!interfaceAccessoryPresent) return 6.0f;
    if (range > 2) return 96.0f;
    if (range < 0) range = 0;
    static const float second[3] = {-6.0f, 15.0f, 49.0f};
    static const float first[3] = {-10.0f, 6.0f, 43.0f};
    return interface2Present ? second[range] : first[range];
}

// Range 0 is the low range and any other number the high one. The tests run from the particular
// input to the general, and the first that holds decides, so their order is part of the rule. The
// result is in whole dB: the USB precision microphone's 98.3 and 112.5 come out as 98 and 112.
float Calibration::micCalibrationOffsetForCurrentRouteAtRange(int range) {
    const bool low = range == 0;
    double v;
    if (interface2Present) {
        v = low ? 116 : 136;
    } else if (microphoneAccessory() && accessoryTypeCode == AccessoryTypeSpl) {
        // Tested before the general microphone accessory further down, which would otherwise claim
        // this one too and give 109 and 125.
        v = low ? 124 : 140;
    } else if (precisionAccessoryPresent) {
        const QString fw = currentAccessory().firmwareRevision;
        // Only the first three characters of the firmware text count: "002" and "002.1" take 123
        // and 133 dB, any other text, the empty one included, takes 109 and 130.
        const bool v002 = fw.size() <= 3 ? fw == QLatin1String("002") : fw.left(3) == QLatin1String("002");
        v = v002 ? (low ? 123 : 133) : (low ? 109 : 130);
    } else if (microphoneAccessory()) {
        v = low ? 109 : 125;
    } else if (usbTestMicActive) {
        v = 0;
    } else if (usbPrecisionMicActive) {
        v = low ? 98.3 : 112.5;
    } else if (usbInputActive) {
        if (activeCalName == QLatin1String("Quillet") || activeCalName == QLatin1String("QK4571"))
            v = low ? 143 : 97;
        else
            v = 150;
    } else if (interfaceAccessoryPresent) {
        // Each offset belongs to its own range: auto-ranging switches ranges without
        // activating the profile again.
        v = iPodTrimLeftDb.load() + (low ? 116 : 136);
    } else {
        // The device's table value is added before the fraction is cut: 5.6 from the table makes
        // 107.6 and so 107, and the order matters when the table value is negative.
        v = double(Calibrations::offsetForThisDeviceRange(range)) + 102.0;
    }
    return wholeDb(v);
}

// The precision microphone switches compensation off whatever the user chose. For other inputs the
// setting is read afresh on each call, so the user's choice is back as soon as another input is
// activated. The type code is tested together with a presence flag because it outlives the
// session.
void Calibration::setCompensationAllowed() {
    if (precisionMicIsInput() && accessoryTypeCode == AccessoryTypePrecisionMic)
        micCompensationEnabled = 0;
    else
        micCompensationEnabled =
            int32_t(platform::Defaults::standard().integerForKey(audiokeys::kCompensationFiltersEnabled));
}

// Reads micCompensationEnabled, so setCompensationAllowed has to run first when the route has
// changed. An empty result means that no built-in file applies, as for the precision microphone
// and the second-generation interface. A microphone accessory with compensation switched off is
// not settled by the first test and goes on to the later ones.
QString Calibration::internalCalFileNameForDevice() const {
    if (microphoneAccessory() && micCompensationEnabled) {
        if (precisionMicIsInput()) return {};
        return calFileNameForAccessory();
    }
    if (interface2Present) return {};
    if (micCompAllowed()) {
        const QStringList row = Calibrations::calDeviceArrayForCurrentDevice();
        bool hasColumn = false;
        const QString name = Calibrations::compFileNameFromRow(row, &hasColumn);
        // The stock file stands in only when the device's row lacks the column. A column that is
        // present but empty keeps its empty name.
        return hasColumn ? name : QStringLiteral("IPHONE12A.txt");
    }
    return {};
}

// Checks the number of points read, the fixed bin count and the vector's real length, because the
// vector gets its size only on activation. An index outside any of them reads as 0 dB, that is, no
// correction.
float Calibration::compValAtIndex(int index) const {
    if (index < 0 || index >= nComp || index >= kCompBins || index >= int(compVal.size())) return 0.0f;
    return float(compVal[size_t(index)]);
}

// ---------------------------------------------------------------------------------------
// New profile

namespace {

// What a new profile starts from on the route in use, one kind of input per step; each step
// says whether the route is its kind.
struct NewProfile {
    // A reference, so the const methods below can still write to the profile; their const covers
    // only this helper's own members.
    Calibration& c;
    int index;
    int channel;
    int type;
    AccessoryIdentity acc;
    RouteDescription route;
    QString port;         // the route's last input port, as named
    QString trimmedPort;  // and without the blanks around it

    void micOffsets() const {
        c.lowOffset = Calibration::micCalibrationOffsetForCurrentRouteAtRange(0);
        c.highOffset = Calibration::micCalibrationOffsetForCurrentRouteAtRange(1);
    }
    QString serialText() const { return QStringLiteral("S/N %1").arg(acc.serialNumber); }

    // The two-channel interface: its line inputs, then its microphone input.
    bool interfaceInput() const {
        // Each step writes to the profile only once it has recognised its input. Returning false
        // therefore leaves the profile untouched for the next step.
        if (!interface2Present) return false;
        if (channel == 0) {
            // These are hardware gain steps, not session gains; activation clamps them to 0..8
            // before they reach the interface.
            c.lowGain = 0;
            c.highGain = 3;
            c.name = QStringLiteral("%1 Mic %2").arg(acc.devName).arg(index);
            micOffsets();
            c.gainCanBeChanged = 1;
            return true;
        }
        if (type == CalibrationInputLineLeft) {
            c.lowCal = float(lineTrimLeftLow.load());
            c.midCal = float(lineTrimLeftMid.load());
            c.highCal = float(lineTrimLeftHigh.load());
            c.name = QStringLiteral("%1 Line L %2").arg(acc.devName).arg(index);
        } else if (type == CalibrationInputLineRight) {
            c.lowCal = float(lineTrimRightLow.load());
            c.midCal = float(lineTrimRightMid.load());
            c.highCal = float(lineTrimRightHigh.load());
            c.name = QStringLiteral("%1 Line R %2").arg(acc.devName).arg(index);
        } else {
            // Reached by every type that is neither the left nor the right line input; it takes
            // the trims that belong to no single side.
            c.lowCal = float(lineTrimLow.load());
            c.midCal = float(lineTrimMid.load());
            c.highCal = float(lineTrimHigh.load());
            c.name = QStringLiteral("%1 Line %2").arg(acc.devName).arg(index);
        }
        // The offsets are taken in reverse: the low fields get range 2 and the high fields range
        // 0. On the second generation this gives 49, 15 and -6 dB for low, middle and high.
        c.lowOffset = c.lineInputOffsetLForRange(2);
        c.midOffset = c.lineInputOffsetLForRange(1);
        c.highOffset = c.lineInputOffsetLForRange(0);
        c.reversePolarity = true;
        c.mappedChannel = 1;
        c.gainCanBeChanged = 1;
        return true;
    }

    // The microphone accessories on the headset socket.
    bool accessoryMicrophone() const {
        if (microphoneAccessory() &&
            (accessoryTypeCode == AccessoryTypeSpl || accessoryTypeCode == AccessoryTypeAnalyser)) {
            // The type code outlives the session, so it counts only with an accessory attached.
            const bool spl = accessoryTypeCode == AccessoryTypeSpl;
            c.name = spl ? QStringLiteral("RX6240i-SPL") : QStringLiteral("RX-6200i");
            c.descript = serialText();
            c.reversePolarity = !spl;
            micOffsets();
            c.gainCanBeChanged = 0;
        } else if (precisionAccessoryPresent) {
            // The preamp raises the same presence flag as the precision microphone, so only the
            // type code tells which name to use.
            c.name = accessoryTypeCode == AccessoryTypePreamp ? QStringLiteral("Brevane") : QStringLiteral("Lumbrel");
            c.descript = serialText();
            micOffsets();
            c.gainCanBeChanged = 1;
        } else if (testMicAccessoryPresent) {
            // An accessory whose type has no branch of its own appears under the name it reports.
            c.name = acc.name;
            c.descript = serialText();
            c.reversePolarity = true;
            micOffsets();
            c.gainCanBeChanged = 1;
        } else {
            return false;
        }
        return true;
    }

    // The measurement microphones known by their USB port name.
    bool knownUsbMicrophone() const {
        // These microphones are recognised by the trimmed port name, and their model and device
        // name are then replaced by fixed ones. The route id was computed earlier from the name as
        // reported and is not touched here.
        if (!usbInputActive) return false;
        if (trimmedPort == QLatin1String("Quillet") || trimmedPort == QLatin1String("QK4571") ||
            trimmedPort == QLatin1String("Quillet2")) {
            const bool second = trimmedPort == QLatin1String("Quillet2");
            c.model = second ? QStringLiteral("MW5812") : QStringLiteral("MW5810");
            c.serialNumber.clear();
            c.deviceName = second ? QStringLiteral("Quillet2") : QStringLiteral("Quillet");
            // The two kinds of device get different session gains, stored times 1000: 20 and 1
            // mean 0.02 and 0.001, while 450 and 200 mean 0.45 and 0.2. Fixed trims go with the
            // first pair. With the second they stay unset, so that the header of the compensation
            // file can supply them on activation.
            if (isUsbCDevice()) {
                c.lowGain = 20;
                c.highGain = 1;
                c.lowCal = 3.0f;
                c.highCal = -7.0f;
            } else {
                c.lowGain = 450;
                c.highGain = 200;
                c.lowCal = c.highCal = Calibration::kUnsetTrim;
            }
            c.name = QStringLiteral("%1 L Mic %2").arg(trimmedPort).arg(index);
            c.lowOffset = wholeDb(100.0);
            c.highOffset = wholeDb(115.5);
            c.gainCanBeChanged = 1;
            return true;
        }
        if (trimmedPort == QLatin1String("Sandry") ||
            trimmedPort.contains(QLatin1String("Umik"), Qt::CaseInsensitive)) {
            // The step is entered by an exact match on one name or by a case-insensitive search
            // for the other, so whatever is not the exact name must be the second microphone.
            const bool umik = trimmedPort != QLatin1String("Sandry");
            c.model = umik ? QStringLiteral("Umik-1") : QStringLiteral("MW5830");
            c.serialNumber.clear();
            c.deviceName = umik ? QStringLiteral("USB Microphone") : QStringLiteral("Sandry");
            c.lowGain = c.highGain = 1000;
            c.name = QStringLiteral("%1 L Mic %2").arg(trimmedPort).arg(index);
            c.lowCal = c.highCal = Calibration::kUnsetTrim;
            // Kept whole from the start: the archive stores offsets as whole numbers, and a trim
            // made in this run must still hold after a restart.
            c.lowOffset = wholeDb(umik ? 118.0 : 118.4);
            c.highOffset = wholeDb(127.0);
            c.gainCanBeChanged = 1;
            return true;
        }
        return false;
    }

    // Any other USB input, by channel.
    bool otherUsbInput() const {
        // Accepts every USB input that is still unclaimed, so it has to come after the known
        // microphones. Channel 1 is set up as a line input and channel 0 as a microphone; any
        // other channel gets only a name and a changeable gain.
        if (!usbInputActive) return false;
        if (channel == 1) {
            c.name = QStringLiteral("%1 R Line").arg(port);
            // With no interface attached this is the fixed 6 dB.
            c.midOffset = c.lineInputOffsetLForRange(1);
            c.mappedChannel = 1;
        } else if (channel != 0) {
            c.name = QStringLiteral("%1 %2 Input").arg(port).arg(index);
        } else {
            c.name = QStringLiteral("%1 L Mic").arg(port);
            c.lowCal = c.highCal = -36.0f;
            micOffsets();
        }
        c.gainCanBeChanged = 1;
        return true;
    }

    // The device's own input.
    void builtInInput() const {
        // The last resort, which has no condition and therefore returns nothing. The trims are
        // left unset for the compensation file to fill on activation.
        c.name = QStringLiteral("%1 %2").arg(route.routeNameString).arg(index);
        c.compFilename = c.internalCalFileNameForDevice();
        c.lowCal = c.highCal = Calibration::kUnsetTrim;
        micOffsets();
        c.lowGain = c.midGain = c.highGain = 0;
        // The route has to allow gain changes and the user's lock has to be off; either one alone
        // keeps the gain fixed.
        c.gainCanBeChanged = (route.gainCanBeChanged && !inputGainLocked) ? 1 : 0;
    }
};

}  // namespace

// The ids are computed before the name and, for known USB microphones, the model are filled in
// below. The uniqueID therefore hashes the earlier values until updateUniqueID is called. The
// routeID is unaffected, because it describes the route and not the profile.
std::shared_ptr<Calibration> Calibration::initWithIndex(int index, int channel, int type) {
    auto c = std::make_shared<Calibration>();
    c->inputType = type;
    c->descript = QStringLiteral("Description");
    c->compFilename = c->internalCalFileNameForDevice();
    c->deviceName = deviceNameForCurrentRoute();
    c->model = modelForCurrentRoute();
    c->serialNumber = serialNumberForCurrentRoute();
    c->channel = channel;
    c->routeID = uniqueIdForCurrentRoute();
    c->uniqueID = c->uniqueIdForCurrentDevice();

    const RouteDescription route = Calibrations::currentRouteDescription();
    const NewProfile p{*c,
                       index,
                       channel,
                       type,
                       currentAccessory(),
                       route,
                       route.lastInputPortName,
                       route.lastInputPortName.trimmed()};
    // The chain stops at the first step that recognises the route, so a later and more general
    // step cannot overwrite its values.
    if (!p.interfaceInput() && !p.accessoryMicrophone() && !p.knownUsbMicrophone() && !p.otherUsbInput())
        p.builtInInput();
    return c;
}

// Makes a profile from one low offset and activates it at once, so with live set the call already
// acts on the hardware. The offset is cut to whole dB, as the archive would do.
std::shared_ptr<Calibration> Calibration::initWithOffset(float lowOffset, const QString& compFile, bool live) {
    auto c = std::make_shared<Calibration>();
    c->lowOffset = wholeDb(lowOffset);
    c->compFilename = compFile;
    c->activateForLiveRoute(live);
    return c;
}

// ---------------------------------------------------------------------------------------
// Activation

void Calibration::activateForLiveRoute(bool live) {
    // Both arrays are given their full size before parsing, because the parser writes through
    // plain pointers. Filling them with zeros also means that a short or failed read leaves no
    // values of the previous file behind.
    compFreq.assign(kCompBins, 0.0);
    compVal.assign(kCompBins, 0.0);
    if (accessoryTypeCode == AccessoryTypeAnalyser || accessoryTypeCode == AccessoryTypeSpl) currentMicRange = 2;
    setCompensationAllowed();
    // Comes after setCompensationAllowed, since the choice of the built-in file depends on the
    // flag set there. The name found is kept in the profile and is archived with it.
    if (compFilename.trimmed().isEmpty()) compFilename = internalCalFileNameForDevice();
    if (micCompensationEnabled) {
        FrdHeaderTrims trims;
        nComp = parseUserFrdFile(compFilename, compVal.data(), compFreq.data(), true, &trims);
        // Only this profile's own read may fill its unset trims, and only with a usable value.
        if (trims.found) {
            // A trim that already has a value is never replaced, and a poor value in the file
            // matters only when that trim was wanted. With the low trim unset, the high one at -7
            // and a header giving 2 and NaN, the low trim becomes 2, the high one stays and no
            // notice appears.
            const bool lowWanted = lowCal == kUnsetTrim, highWanted = highCal == kUnsetTrim;
            if (lowWanted && trimIsUsable(trims.low)) lowCal = float(trims.low);
            if (highWanted && trimIsUsable(trims.high)) highCal = float(trims.high);
            if ((lowWanted && !trimIsUsable(trims.low)) || (highWanted && !trimIsUsable(trims.high)))
                platform::FileNotice::tell(
                    QStringLiteral("Trim Refused"),
                    QStringLiteral("The compensation file %1 gives a trim that is not a usable level (%2 and %3 dB). "
                                   "The profile %4 keeps its own trims.")
                        .arg(compFilename, QString::number(trims.low), QString::number(trims.high), name));
        }
    } else {
        nComp = 0;
    }
    // Everything below concerns the hardware. The steps above have already changed the shared
    // compensation flag and perhaps the range, even for a profile that is not live.
    if (!live) return;
    auto& h = hooks();
    if (interface2Present) {
        // Phantom power and both gains are stored before the hook runs, so that it finds the
        // values of this profile. The clamp is needed because an archived gain may be as high as
        // 1000: a stored 450 becomes step 8 here.
        phantomPowerOn = phantomOn ? 1 : 0;
        // Hardware gain steps of the interface are 0 to 8.
        interfaceMicGainLow = clampInt(lowGain, 0, 8);
        interfaceMicGainHigh = clampInt(highGain, 0, 8);
        if (h.initializeInterface) h.initializeInterface();
    } else if (precisionAccessoryPresent) {
        // The precision microphone sets its own gain.
    } else if (testMicAccessoryPresent) {
        // The hook is given the current range and not a gain from the profile.
        if (h.setAccessoryMicGain) h.setAccessoryMicGain(currentMicRange);
    } else if (h.setCurrentMicGain) {
        h.setCurrentMicGain();
    } else {
        GeneratorPanelAudio::setCurrentMicGain();
    }
}

// Only the last component of the path is kept, and a blank path returns to the built-in file. The
// route is refreshed before activation, which depends on the route in use. The result is the
// number of points read; it is 0 when compensation is off, however good the file.
int Calibration::updateCompensationFile(const QString& path) {
    const QString last = FileNames::bareName(QFileInfo(path.trimmed()).fileName());
    compFilename = path.trimmed().isEmpty() || last.isEmpty() ? internalCalFileNameForDevice() : last;
    Calibrations::refreshCurrentRoute();
    activateForLiveRoute(true);
    return nComp;
}

// ---------------------------------------------------------------------------------------
// Archive

QJsonObject Calibration::encodeWithCoder() const {
    // The keys have to agree with those read by initWithCoder; a key changed on one side only
    // would silently come back as its default.
    QJsonObject o;
    o.insert(QStringLiteral("$class"), QLatin1String(kClassName));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("description"), descript);
    // 64-bit ids as decimal strings: JSON numbers are doubles.
    o.insert(QStringLiteral("uniqueID"), QString::number(uniqueID));
    o.insert(QStringLiteral("routeID"), QString::number(routeID));
    o.insert(QStringLiteral("deviceName"), deviceName);
    o.insert(QStringLiteral("model"), model);
    o.insert(QStringLiteral("serialNumber"), serialNumber);
    o.insert(QStringLiteral("channel"), channel);
    o.insert(QStringLiteral("inputType"), inputType);
    o.insert(QStringLiteral("gainCanBeChanged"), gainCanBeChanged);
    o.insert(QStringLiteral("lowCal"), double(lowCal));
    o.insert(QStringLiteral("midCal"), double(midCal));
    o.insert(QStringLiteral("highCal"), double(highCal));
    o.insert(QStringLiteral("lowGain"), lowGain);
    o.insert(QStringLiteral("midGain"), midGain);
    o.insert(QStringLiteral("highGain"), highGain);
    // Offsets are written as whole numbers because they are read back through readInt32; 118.4 is
    // stored as 118. The trims above keep their fractions.
    o.insert(QStringLiteral("lowOffset"), int(wholeDb(lowOffset)));
    o.insert(QStringLiteral("midOffset"), int(wholeDb(midOffset)));
    o.insert(QStringLiteral("highOffset"), int(wholeDb(highOffset)));
    o.insert(QStringLiteral("mappedChannel"), mappedChannel);
    o.insert(QStringLiteral("phantomOn"), phantomOn);
    o.insert(QStringLiteral("reversePolarity"), reversePolarity);
    o.insert(QStringLiteral("compFilename"), compFilename);
    return o;
}

bool Calibration::trimIsUsable(double db) { return std::isfinite(db) && std::fabs(db) <= kMaxFileDb; }

// Accepts an id as a JSON number or as decimal text. On failure *id is left as it was.
bool Calibration::readStoredId(const QJsonValue& v, uint64_t* id) {
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The range test is written as a negation so that NaN is refused as well. The upper bound
        // is 2 to the power of 64, the first value that no longer fits, so it is excluded. Numbers
        // with a fraction are refused.
        if (!(d >= 0.0 && d < 18446744073709551616.0) || d != std::floor(d)) return false;
        *id = uint64_t(d);
        return true;
    }
    if (!v.isString()) return false;
    // Decimal digits only, leading zeros allowed (so more than 20 digits may still fit).
    const QString s = v.toString().trimmed();
    // The length limit bounds the loop, since leading zeros would otherwise allow text of any
    // length.
    if (s.isEmpty() || s.size() > 1024) return false;
    uint64_t value = 0;
    for (const QChar ch : s) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
        const uint64_t digit = uint64_t(ch.unicode() - '0');
        // Tests for overflow before multiplying. The largest id ends in 5: with
        // 1844674407370955161 read so far, a 5 gives a limit of exactly that value and passes,
        // while a 6 lowers the limit by one and is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *id = value;
    return true;
}

// Always returns a profile: whatever is missing or out of range is replaced by a default. Of these
// repairs, only an unreadable id is reported through partial.
std::shared_ptr<Calibration> Calibration::initWithCoder(const QJsonObject& o, bool* partial) {
    auto c = std::make_shared<Calibration>();
    c->name = readString(o, "name");
    c->descript = readString(o, "description");
    c->uniqueID = readId(o, "uniqueID", partial);
    c->routeID = readId(o, "routeID", partial);
    c->deviceName = readString(o, "deviceName");
    c->model = readString(o, "model");
    c->serialNumber = readString(o, "serialNumber");

    // What drives hardware or an index is range-checked: the file's folder is shared.
    int32_t type = readInt32(o, "inputType");
    if (type < CalibrationInputMic || type > CalibrationInputLineRight) {
        logf("Calibration %s: input type %d out of range, read as microphone", qPrintable(c->name), type);
        type = CalibrationInputMic;
    }
    c->inputType = type;
    int32_t ch = readInt32(o, "channel");
    // A channel other than 0 or 1 is derived from the type, which has been checked by now: a line
    // input with channel 5 gets 1, a microphone gets 0.
    if (ch != 0 && ch != 1) ch = type == CalibrationInputMic ? 0 : 1;
    c->channel = ch;
    c->gainCanBeChanged = readInt32(o, "gainCanBeChanged") != 0 ? 1 : 0;
    c->lowCal = readFloat(o, "lowCal");
    c->midCal = readFloat(o, "midCal");
    c->highCal = readFloat(o, "highCal");
    // Gains: hardware steps 0..8 or session gains times 1000 (0..1000).
    c->lowGain = clampInt(readInt32(o, "lowGain"), 0, 1000);
    c->midGain = clampInt(readInt32(o, "midGain"), 0, 1000);
    c->highGain = clampInt(readInt32(o, "highGain"), 0, 1000);
    c->lowOffset = float(readInt32(o, "lowOffset"));
    c->midOffset = float(readInt32(o, "midOffset"));
    c->highOffset = float(readInt32(o, "highOffset"));
    // The key is looked for first because readInt32 would turn a missing one into 0, which is a
    // valid channel and wrong as the default of a line input.
    if (o.contains(QLatin1String("mappedChannel")))
        c->mappedChannel = clampInt(readInt32(o, "mappedChannel"), 0, 7);
    else
        c->mappedChannel = type == CalibrationInputMic ? 0 : 1;
    c->phantomOn = o.value(QLatin1String("phantomOn")).toBool();
    c->reversePolarity = o.value(QLatin1String("reversePolarity")).toBool();
    c->compFilename = readString(o, "compFilename");

    // The lock overrides what the archive says. If the profile is saved again while it holds, the
    // 0 goes into the archive.
    if (inputGainLocked) c->gainCanBeChanged = 0;
    // The substitute file is the one that suits the input in use now, which need not be the input
    // the profile was made on.
    if (c->compFilename.isEmpty()) {
        applyRemoteMicType();
        c->compFilename = c->internalCalFileNameForDevice();
    }
    if (verboseLogging)
        logf("Calibration initWithCoder: %s, gainCanBeChanged:%d disabled:%d route:%lu", qPrintable(c->name),
             c->gainCanBeChanged, int(inputGainLocked), static_cast<unsigned long>(c->routeID));
    // Only the last component of a stored name or path may become an object key.
    const QString key = FileNames::bareName(QFileInfo(c->compFilename).fileName());
    // The result is not used here, so loading goes on whatever comes of the request; the
    // compensation values themselves are read on activation.
    if (!key.isEmpty()) Calibrations::getCompensationFile(key);
    return c;
}

// ---------------------------------------------------------------------------------------
// Calibration log

QString Calibration::saveCalibrationLogSPL(float level, int /*range*/) {
    // The shared save/recall screen works on the log's type (its folders are made).
    AudioServices::openSaveRecallType(kSaveRecallCalibrationLog);
    // The C locale keeps the digits and the AM or PM mark the same whatever language the user has
    // set, so the file names stay uniform.
    const QLocale c = QLocale::c();
    const QString stamp = c.toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-hhmmAP"));
    // A text file that the desktop's programs open as one.
    const QString fileName = QStringLiteral("CalibrationLog_%1.txt").arg(stamp);
    const QString folder = Calibrations::calPath();
    QDir().mkpath(folder);
    const QString path = folder + "/" + fileName;

    QString text;
    text += QStringLiteral("Calibration Log\t%1\n").arg(stamp);
    text += QString::asprintf("SPL Reading\t%4.1f\n", double(level));
    // The precision microphone is tested before the general accessory, whose flag may be set as
    // well; the interface comes last. With none of them the log has no such line.
    if (precisionMicIsInput())
        text += QStringLiteral("Lumbrel\n");
    else if (microphoneAccessory())
        text += currentAccessory().name + "\n";
    else if (interfaceAccessoryPresent)
        text += QStringLiteral("Ploverbox2\n");
    text += QStringLiteral("Device Name\t%1\n").arg(name);
    text += QStringLiteral("Description\t%1\n").arg(descript);
    // The range is the shared current one and not the argument. Only 2 and 0 are reported; with
    // any other range the log has neither a range nor a trim line.
    const int range = currentMicRange;
    if (range == 2) {
        text += QStringLiteral("Range\tHigh Range\n");
        // On a route whose ranges are one signal the low trim is the one in force.
        text += QString::asprintf("Trim\t%f\n", double(activeCalRangesAlike ? lowCal : highCal));
    } else if (range == 0) {
        text += QStringLiteral("Range\tLow Range\n");
        text += QString::asprintf("Trim\t%f\n", double(lowCal));
    }

    QString error;
    if (!platform::AtomicFile::writeWhole(path, text.toUtf8(), &error)) {
        logf("calibration log file could not be written: %s (%s)", qPrintable(path), qPrintable(error));
        return QString();  // nothing was saved: the caller must not say it was
    }
    if (verboseLogging) logf("calibration log file saved: %s ", qPrintable(path));
    // Reached only after the local file has been written whole, so a failed write starts no
    // upload.
    if (iCloudStorageMode)
        AudioServices::copyFileToICloud(path, QStringLiteral("calibration"), QStringLiteral("public"));
    else
        AudioServices::copyFileToDropbox(path, QStringLiteral("calibration"));
    return fileName;
}

// The text comes back unchanged on every path, so the result does not say whether the file was
// written; a refused name and a failed write show only in the log.
QString Calibration::saveCalibrationFileNamed(const QString& fileName, const QString& text) {
    const QString bare = FileNames::calibrationFolderName(fileName);
    // The name is checked before the folder is created, so a refused one leaves nothing on disk.
    if (bare.isEmpty()) {
        logf("Calibration file name refused: %s", qPrintable(fileName));
        return text;
    }
    const QString folder = Calibrations::calPath();
    QDir().mkpath(folder);
    const QString path = folder + "/" + bare;
    if (!platform::AtomicFile::writeWhole(path, text.toUtf8())) {
        logf("calibration file could not be written: %s", qPrintable(path));
        return text;
    }
    if (iCloudStorageMode)
        AudioServices::copyFileToICloud(path, QStringLiteral("calibration"), QStringLiteral("public"));
    else
        AudioServices::copyFileToDropbox(path, QStringLiteral("calibration"));
    return text;
}
