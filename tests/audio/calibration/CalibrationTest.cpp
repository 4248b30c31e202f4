/*
 * Checks a single calibration profile: its JSON form, the defaults it takes from the current
 * input, its offsets and file names, what activation pushes to the hardware and the log it writes.
 * The tests choose an input by setting global flags together with the fixture's route, accessory
 * and platformModel, which the hooks read at each call, so a change takes effect at once.
 * resetCalibrationGlobals clears the flags between devices in one test but leaves those fixture
 * members and the installed hooks alone. Expected values therefore depend on flags being set
 * before the profile is created, activated or asked.
 */
#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

#include "CalibrationFixture.h"
#include "audio/calibration/Calibration.h"
#include "platform/Defaults.h"

namespace {

class CalibrationTest : public CalibrationFixture {};

// Going through JSON text, and not just through the object, brings number formatting and parsing
// into the check, as a saved archive would.
std::shared_ptr<Calibration> roundTrip(const Calibration& c) {
    const QByteArray text = QJsonDocument(c.encodeWithCoder()).toJson();
    return Calibration::initWithCoder(QJsonDocument::fromJson(text).object());
}

TEST_F(CalibrationTest, OffsetsAreStoredAsWholeNumbersTowardZero) {
    // The fraction is cut off, not rounded: 115.5 becomes 115 and -7.9 becomes -7, where rounding
    // down would give -8. Values with no usable whole number, such as NaN, infinity or 1e12,
    // become 0.
    struct Case {
        double in;
        float out;
    } cases[] = {{118.4, 118.0f},
                 {-7.9, -7.0f},
                 {-0.5, 0.0f},
                 {115.5, 115.0f},
                 {std::nan(""), 0.0f},
                 {1e12, 0.0f},
                 {std::numeric_limits<double>::infinity(), 0.0f}};
    for (const auto& k : cases) {
        Calibration c;
        // Reading a profile looks up a default when the file name is empty; a set name keeps that
        // lookup out of this test.
        c.compFilename = "x.txt";
        c.lowOffset = float(k.in);
        c.highOffset = float(k.in);
        auto back = roundTrip(c);
        EXPECT_EQ(back->lowOffset, k.out) << k.in;
        EXPECT_EQ(back->highOffset, k.out) << k.in;
        // wholeDb has to follow the same rule as the archive, so that an offset made whole on
        // creation is unchanged by saving and loading.
        EXPECT_EQ(wholeDb(k.in), k.out) << k.in;
    }
}

TEST_F(CalibrationTest, MissingMappedChannelFollowsTheInputType) {
    for (int type = 0; type <= 3; ++type) {
        Calibration c;
        c.inputType = type;
        c.compFilename = "x.txt";
        QJsonObject o = c.encodeWithCoder();
        // Taking the key out of a finished archive imitates one without a mapped channel. The
        // reader must then use 0 for input type 0 and 1 for types 1 to 3.
        o.remove("mappedChannel");
        EXPECT_EQ(Calibration::initWithCoder(o)->mappedChannel, type == 0 ? 0 : 1) << type;
    }
}

TEST_F(CalibrationTest, ArchivedValuesThatDriveHardwareAreRangeChecked) {
    Calibration c;
    c.compFilename = "x.txt";
    QJsonObject o = c.encodeWithCoder();
    // Bad values are repaired in two ways. Numbers with a meaningful nearest limit are clamped:
    // lowGain 5000 becomes 1000, highGain -3 becomes 0 and mappedChannel 99 becomes 7. Selectors
    // fall back to 0, since the nearest input type or channel would be an arbitrary choice. 1e300
    // also gives 0, not the upper limit.
    o["inputType"] = 9;
    o["channel"] = 5;
    o["lowGain"] = 5000;
    o["highGain"] = -3;
    o["midGain"] = 1e300;
    o["mappedChannel"] = 99;
    o["lowCal"] = "not a number";
    o["name"] = QString(5000, 'n');
    o["routeID"] = "junk";
    auto back = Calibration::initWithCoder(o);
    EXPECT_EQ(back->inputType, 0);
    EXPECT_EQ(back->channel, 0);
    EXPECT_EQ(back->lowGain, 1000);
    EXPECT_EQ(back->highGain, 0);
    EXPECT_EQ(back->midGain, 0);
    EXPECT_EQ(back->mappedChannel, 7);
    EXPECT_EQ(back->lowCal, 0.0f);
    // An overlong name is shortened to the limit, and the profile is kept.
    EXPECT_EQ(back->name.size(), Calibrations::kMaxStringLength);
    EXPECT_EQ(back->routeID, 0u);
}

TEST_F(CalibrationTest, ReadingAProfileLocksGainAndFillsAnEmptyFileName) {
    // The lock is set before reading, because it is applied during the read: the archived 1 for
    // gainCanBeChanged comes back as 0.
    inputGainLocked = 1;
    micCompensationEnabled = 1;
    Calibration c;
    c.gainCanBeChanged = 1;
    auto back = roundTrip(c);
    EXPECT_EQ(back->gainCanBeChanged, 0);
    // The desktop row of the device table names no compensation file.
    EXPECT_EQ(back->compFilename, "");
    // The platform hook returns this member at the time of the call, so the same profile read
    // again now gets this phone's file name.
    platformModel = "iPhone13,2";
    inputIsPhoneMicrophone = 1;  // that phone's own microphone
    EXPECT_EQ(roundTrip(c)->compFilename, "IPHONE13A.txt");
}

TEST_F(CalibrationTest, RouteIdIsAFixedHash) {
    // The literal pins the hash itself. Route ids are stored in archives, so a different algorithm
    // would leave saved profiles with ids that no longer match their route.
    EXPECT_EQ(Calibration::stableHash("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(Calibration::stableHash(""), 0u);
    const uint64_t id = Calibration::uniqueIdForCurrentRoute();
    // The id is the plain sum of three hashes in unsigned 64-bit arithmetic, which wraps on
    // overflow without error. Since an empty string hashes to 0, an empty part adds nothing.
    EXPECT_EQ(id, Calibration::stableHash("Built-In Microphone") + Calibration::stableHash("x86_64") +
                      Calibration::stableHash("workbench"));
    // Renaming the device gives the built-in route a new identity.
    deviceUserName = "renamed";
    EXPECT_NE(Calibration::uniqueIdForCurrentRoute(), id);
    // Two USB devices with the same port name share one id.
    useUsb("USB Audio");
    const uint64_t usb = Calibration::uniqueIdForCurrentRoute();
    route.lastInputPortUID = "another-device";
    EXPECT_EQ(Calibration::uniqueIdForCurrentRoute(), usb);
}

// Run by RouteIdIsTheSameInAnotherProcess in a child process.
TEST_F(CalibrationTest, ChildPrintsRouteId) {
    // In a normal run the variable is absent and the test skips itself; only the child started by
    // the next test gets past this line.
    if (!qEnvironmentVariableIsSet("QUORVEX_PRINT_ROUTE_ID")) GTEST_SKIP() << "runs only as a child process";
    std::printf("ROUTEID=%llu\n", static_cast<unsigned long long>(Calibration::uniqueIdForCurrentRoute()));
    std::fflush(stdout);
}

TEST_F(CalibrationTest, RouteIdIsTheSameInAnotherProcess) {
    // The child builds its own fixture with the same default route, model and user name, so both
    // processes hash the same input. A hash seeded per process, as Qt's qHash can be, would pass
    // the other tests and fail here.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEX_PRINT_ROUTE_ID", "1");
    // The offscreen platform lets the child start on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    // The filter names the child test literally. If that test were renamed, nothing would be
    // printed and the search for ROUTEID= below would fail.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CalibrationTest.ChildPrintsRouteId"});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const int at = out.indexOf("ROUTEID=");
    ASSERT_GE(at, 0) << out.toStdString();
    // The marker ROUTEID= is 8 characters long. The number ends at the first line break, because
    // the test framework prints more text after it.
    const uint64_t childId = out.mid(at + 8).section('\n', 0, 0).trimmed().toULongLong();
    EXPECT_EQ(childId, Calibration::uniqueIdForCurrentRoute());
}

TEST_F(CalibrationTest, BuiltInProfileDefaults) {
    // The arguments are the index, the channel and the input type. For the built-in microphone the
    // index ends up at the end of the name.
    auto c = Calibration::initWithIndex(1, 0, 0);
    EXPECT_EQ(c->name, "Built-In Microphone 1");
    EXPECT_EQ(c->descript, "Description");
    EXPECT_EQ(c->deviceName, "workbench");
    EXPECT_EQ(c->model, "x86_64");
    EXPECT_EQ(c->serialNumber, "Built-In Microphone");
    EXPECT_EQ(c->routeID, Calibration::uniqueIdForCurrentRoute());
    EXPECT_EQ(c->lowCal, 7.0f);
    EXPECT_EQ(c->highCal, 7.0f);
    // The desktop row: 18 and 30 dB above the 102 dB base.
    EXPECT_EQ(c->lowOffset, 120.0f);
    EXPECT_EQ(c->highOffset, 132.0f);
    EXPECT_EQ(c->gainCanBeChanged, 1);
    // The route still says that its gain can be changed, yet the lock wins for a newly made
    // profile, just as it does for one read from an archive.
    inputGainLocked = 1;
    EXPECT_EQ(Calibration::initWithIndex(2, 0, 0)->gainCanBeChanged, 0);
}

TEST_F(CalibrationTest, UsbMicrophoneDefaults) {
    useUsb("myUMIK-1");
    auto umik = Calibration::initWithIndex(1, 0, 0);
    EXPECT_EQ(umik->model, "Umik-1");
    EXPECT_EQ(umik->deviceName, "USB Microphone");
    EXPECT_EQ(umik->lowOffset, 118.0f);
    EXPECT_EQ(umik->name, "myUMIK-1 L Mic 1");

    // The port name has a leading blank and a line break. The device must still be recognised, and
    // its profile name must come out without them.
    useUsb(" Sandry\n");
    auto sandry = Calibration::initWithIndex(2, 0, 0);
    EXPECT_EQ(sandry->model, "MW5830");
    EXPECT_EQ(sandry->name, "Sandry L Mic 2");
    EXPECT_EQ(sandry->lowGain, 1000);
    // Whole from the start, so a reload reads the same.
    EXPECT_EQ(sandry->lowOffset, 118.0f);
    EXPECT_NEAR(roundTrip(*sandry)->lowOffset, sandry->lowOffset, 0.01);

    useUsb("Quillet");
    // For this microphone the defaults also depend on the tablet: iPad8,6 gives a low gain of 20
    // and iPad7,3 gives 450, with trims of opposite sign.
    platformModel = "iPad8,6";
    auto usbc = Calibration::initWithIndex(1, 0, 0);
    EXPECT_EQ(usbc->lowGain, 20);
    EXPECT_EQ(usbc->highCal, -7.0f);
    EXPECT_EQ(usbc->highOffset, 115.0f);
    platformModel = "iPad7,3";
    auto other = Calibration::initWithIndex(1, 0, 0);
    EXPECT_EQ(other->lowGain, 450);
    EXPECT_EQ(other->lowCal, 7.0f);
    // This port name begins with the whole of the previous one, so a match on the beginning alone
    // could take it for the other model.
    useUsb("Quillet2");
    EXPECT_EQ(Calibration::initWithIndex(1, 0, 0)->model, "MW5812");
}

TEST_F(CalibrationTest, GenericUsbInputNames) {
    useUsb("Scarlett 2i2 ");
    auto line = Calibration::initWithIndex(1, 1, 1);
    // A generic device keeps its port name as reported. The trailing blank of "Scarlett 2i2 " plus
    // the separator makes the two blanks expected here.
    EXPECT_EQ(line->name, "Scarlett 2i2  R Line");
    EXPECT_EQ(line->mappedChannel, 1);
    EXPECT_EQ(line->midOffset, 6.0f);
    auto input = Calibration::initWithIndex(3, 2, 1);
    EXPECT_EQ(input->name, "Scarlett 2i2  3 Input");
    auto mic = Calibration::initWithIndex(2, 0, 0);
    // The index 2 does not appear, unlike in the names of recognised microphones such as "Sandry L
    // Mic 2".
    EXPECT_EQ(mic->name, "Scarlett 2i2  L Mic");
    EXPECT_EQ(mic->lowCal, -36.0f);
    EXPECT_EQ(mic->lowOffset, 150.0f);
}

TEST_F(CalibrationTest, AccessoryProfileDefaults) {
    useSecondInterface();
    // The interface's own line trim must be set before the profile is made, because it is copied
    // into lowCal at that moment.
    lineTrimLeftLow = 1.5;
    auto left = Calibration::initWithIndex(3, 1, 2);
    EXPECT_EQ(left->name, "PBX2 Line L 3");
    EXPECT_EQ(left->lowCal, 1.5f);
    EXPECT_EQ(left->lowOffset, 49.0f);
    EXPECT_EQ(left->highOffset, -6.0f);
    EXPECT_TRUE(left->reversePolarity);
    auto mic = Calibration::initWithIndex(1, 0, 0);
    EXPECT_EQ(mic->name, "PBX2 Mic 1");
    EXPECT_EQ(mic->highGain, 3);
    EXPECT_EQ(mic->lowOffset, 116.0f);
    EXPECT_EQ(mic->deviceName, "Ploverbox 2");
    EXPECT_EQ(mic->serialNumber, "SN2001");

    // The interface flags have to be cleared first, or they would still be set while the next
    // accessory is tested. The accessory member is not a global, so it is replaced separately.
    resetCalibrationGlobals();
    testMicAccessoryPresent = 1;
    accessoryTypeCode = AccessoryTypeSpl;
    accessory = {"SPL meter", "RX6240", "S77", "1.0", "SPL"};
    auto spl = Calibration::initWithIndex(1, 0, 0);
    EXPECT_EQ(spl->name, "RX6240i-SPL");
    EXPECT_EQ(spl->descript, "S/N S77");
    EXPECT_FALSE(spl->reversePolarity);
    EXPECT_EQ(spl->lowOffset, 124.0f);
    EXPECT_EQ(spl->highOffset, 140.0f);
    accessoryTypeCode = AccessoryTypeAnalyser;
    EXPECT_EQ(Calibration::initWithIndex(1, 0, 0)->name, "RX-6200i");

    precisionAccessoryPresent = 1;
    accessoryTypeCode = AccessoryTypePreamp;
    EXPECT_EQ(Calibration::initWithIndex(1, 0, 0)->name, "Brevane");
    accessoryTypeCode = AccessoryTypePrecisionMic;
    EXPECT_EQ(Calibration::initWithIndex(1, 0, 0)->name, "Lumbrel");
    // The precision flag is cleared again so that the type code alone selects the ordinary test
    // microphone. Its name then comes from the accessory's reported name, still "SPL meter" from
    // above.
    precisionAccessoryPresent = 0;
    accessoryTypeCode = AccessoryTypeTestMic2;
    auto mic2 = Calibration::initWithIndex(1, 0, 0);
    EXPECT_EQ(mic2->name, "SPL meter");
    EXPECT_TRUE(mic2->reversePolarity);
}

TEST_F(CalibrationTest, RouteMicrophoneOffsetRule) {
    struct Case {
        const char* what;
        std::function<void()> set;
        float low, high;
    };
    // The returned function runs later, inside the loop, so it captures the firmware text by
    // value. The precision rows share everything but this text.
    auto precision = [this](const char* fw) {
        return [this, fw] {
            testMicAccessoryPresent = 1;
            precisionAccessoryPresent = 1;
            accessoryTypeCode = AccessoryTypePrecisionMic;
            accessory.firmwareRevision = fw;
        };
    };
    // Firmware is compared as text, not as a number: "002" gives 123 and 133 while "02" gives 109
    // and 130, although both would read as 2. In the last row no device table entry matches, so
    // only the 102 dB base remains for both ranges.
    const Case cases[] = {
        {"interface 2", [] { interfaceAccessoryPresent = interface2Present = 1; }, 116, 136},
        {"spl accessory",
         [] {
             testMicAccessoryPresent = 1;
             accessoryTypeCode = AccessoryTypeSpl;
         },
         124, 140},
        {"firmware 0021", precision("0021"), 123, 133},
        {"firmware 002", precision("002"), 123, 133},
        {"firmware 02", precision("02"), 109, 130},
        {"test mic",
         [] {
             testMicAccessoryPresent = 1;
             accessoryTypeCode = AccessoryTypeTestMic2;
         },
         109, 125},
        {"usb test mic", [] { usbInputActive = usbTestMicActive = 1; }, 0, 0},
        {"usb precision", [] { usbInputActive = usbPrecisionMicActive = 1; }, 98, 112},
        {"usb Quillet",
         [] {
             usbInputActive = 1;
             // The Quillet row is recognised by the active calibration's name. Without it the same
             // USB flag gives the 150 dB of the row after it.
             activeCalName = "QK4571";
         },
         143, 97},
        {"usb other", [] { usbInputActive = 1; }, 150, 150},
        {"interface 1",
         [] {
             interfaceAccessoryPresent = 1;
             iPodTrimLeftDb = 2.0;
         },
         118, 138},
        {"built-in x86_64", [] {}, 120, 132},
        {"built-in without row", [this] { platformModel = "Unknown9,9"; }, 102, 102},
    };
    for (const auto& k : cases) {
        // Each row starts from cleared flags, since one left over from an earlier row could select
        // another device's offsets. The model is restored by hand because the last row changes it
        // and the reset does not cover it.
        resetCalibrationGlobals();
        platformModel = "x86_64";
        k.set();
        EXPECT_EQ(Calibration::micCalibrationOffsetForCurrentRouteAtRange(0), k.low) << k.what;
        EXPECT_EQ(Calibration::micCalibrationOffsetForCurrentRouteAtRange(2), k.high) << k.what;
    }
}

TEST_F(CalibrationTest, FirstModelInterfaceOffsetsFollowTheRange) {
    interfaceAccessoryPresent = 1;
    iPodTrimLeftDb = 2.0;
    Calibrations store;
    store.restoreCalibrationsForCurrentRoute();
    ASSERT_NE(store.currentCalibration(), nullptr);
    // Activation fills separate low and high offsets, here 118 and 138. A change of range then
    // only has to choose between them.
    EXPECT_EQ(activeCalLowOffset.load(), 118.0);
    // Auto-ranging moves to the high range without a new activation.
    currentMicRange = 2;
    EXPECT_EQ(activeCalHighOffset.load(), 138.0);
}

TEST_F(CalibrationTest, LineInputOffsetsAndGuardedIndexes) {
    Calibration c;
    EXPECT_EQ(c.lineInputOffsetLForRange(1), 6.0f);
    interfaceAccessoryPresent = 1;
    EXPECT_EQ(c.lineInputOffsetLForRange(0), -10.0f);
    EXPECT_EQ(c.lineInputOffsetLForRange(2), 43.0f);
    EXPECT_EQ(c.lineInputOffsetLForRange(3), 96.0f);
    // A negative range is treated as range 0, so it gives the same -10 and does not index outside
    // the table.
    EXPECT_EQ(c.lineInputOffsetLForRange(-1), -10.0f);
    interface2Present = 1;
    EXPECT_EQ(c.lineInputOffsetLForRange(1), 15.0f);

    c.compVal.assign(Calibration::kCompBins, 2.5);
    // The vector holds kCompBins values, but only the first nComp count. Index 3 is inside the
    // vector and still gives 0, because the limit is the number of points and not the size of the
    // storage.
    c.nComp = 3;
    EXPECT_EQ(c.compValAtIndex(2), 2.5f);
    EXPECT_EQ(c.compValAtIndex(3), 0.0f);
    EXPECT_EQ(c.compValAtIndex(-1), 0.0f);
}

TEST_F(CalibrationTest, CompensationAllowedAndDefaultFileName) {
    platform::Defaults::standard().setInteger("compensationFiltersEnabled", 1);
    Calibration::setCompensationAllowed();
    EXPECT_EQ(micCompensationEnabled.load(), 1);
    // The preference is still on, but a USB precision microphone turns compensation off, so the
    // flag must go back from 1 to 0.
    usbInputActive = usbPrecisionMicActive = 1;
    accessoryTypeCode = AccessoryTypePrecisionMic;
    Calibration::setCompensationAllowed();
    EXPECT_EQ(micCompensationEnabled.load(), 0);

    resetCalibrationGlobals();
    Calibration c;
    micCompensationEnabled = 1;
    testMicAccessoryPresent = 1;
    accessory = {"Test mic", "TM2", "A100", "1", "TM"};
    // The name is put together from the accessory's model TM2 and serial number A100.
    EXPECT_EQ(c.internalCalFileNameForDevice(), "CAL_TM2_A100.txt");
    // The serial number is reported by the accessory and becomes part of a file name. One with
    // path separators gives no name at all; it is not cleaned up into a different one.
    accessory.serialNumber = "../../x";
    EXPECT_EQ(c.internalCalFileNameForDevice(), "");
    precisionAccessoryPresent = 1;
    EXPECT_EQ(c.internalCalFileNameForDevice(), "");

    resetCalibrationGlobals();
    micCompensationEnabled = 1;
    platformModel = "iPhone12,1";
    inputIsPhoneMicrophone = 1;
    EXPECT_EQ(c.internalCalFileNameForDevice(), "IPHONE12A.txt");
    // A row without the file's column gives the phone the usual curve.
    writeFile(Calibrations::deviceCalPath(), "iPhone12,1\ta\tb\tc\t2\t1\t2\t0.5\t0.5\n");
    EXPECT_EQ(c.internalCalFileNameForDevice(), "IPHONE12A.txt");
    // A desktop's input is no phone's microphone, with or without a row.
    platformModel = "x86_64";
    inputIsPhoneMicrophone = 0;
    EXPECT_EQ(c.internalCalFileNameForDevice(), "");
    writeFile(Calibrations::deviceCalPath(), "x86_64\ta\tb\tc\t2\t1\t2\t0.5\t0.5\n");
    EXPECT_EQ(c.internalCalFileNameForDevice(), "");
    inputIsPhoneMicrophone = 1;
    interface2Present = interfaceAccessoryPresent = 1;
    EXPECT_EQ(c.internalCalFileNameForDevice(), "");
}

TEST_F(CalibrationTest, ActivationPushesHardwareSettings) {
    int interfaceInits = 0, builtInGains = 0;
    std::vector<int> accessoryGains;
    auto& h = CalibrationHooks::shared();
    // The hooks replace the hardware calls with counters, so the test can tell which device was
    // set up and how often.
    h.initializeInterface = [&] { ++interfaceInits; };
    h.setCurrentMicGain = [&] { ++builtInGains; };
    h.setAccessoryMicGain = [&](int r) { accessoryGains.push_back(r); };

    Calibration c;
    c.compFilename = "none.txt";
    c.activateForLiveRoute(true);
    EXPECT_EQ(builtInGains, 1);
    // The named file does not exist, yet the table has its full size, so code that indexes it by
    // bin stays within bounds.
    EXPECT_EQ(c.compFreq.size(), size_t(Calibration::kCompBins));

    interfaceAccessoryPresent = interface2Present = 1;
    c.phantomOn = true;
    c.lowGain = 12;
    c.highGain = 3;
    c.activateForLiveRoute(true);
    EXPECT_EQ(interfaceInits, 1);
    EXPECT_EQ(phantomPowerOn.load(), 1);
    // The interface takes gains only up to 8, so the profile's 12 is pushed as 8, while 3 goes
    // through unchanged.
    EXPECT_EQ(interfaceMicGainLow.load(), 8);
    EXPECT_EQ(interfaceMicGainHigh.load(), 3);

    // The flags are cleared but the hooks stay installed, so the counters go on recording for the
    // next accessory.
    resetCalibrationGlobals();
    testMicAccessoryPresent = 1;
    accessoryTypeCode = AccessoryTypeSpl;
    c.activateForLiveRoute(true);
    // Activating an SPL accessory moves the range to high and sends that range, 2, to the
    // accessory exactly once.
    EXPECT_EQ(currentMicRange.load(), 2);
    EXPECT_EQ(accessoryGains, std::vector<int>{2});
    // With false the profile becomes active without another push to the accessory, so the recorded
    // list keeps its single entry.
    c.activateForLiveRoute(false);
    EXPECT_EQ(accessoryGains.size(), 1u);
}

TEST_F(CalibrationTest, CalibrationLogCarriesRangeAndTrim) {
    Calibration c;
    c.name = "Bench mic";
    c.descript = "left stand";
    // Both trims are exact in binary, so six printed decimals show them without rounding noise.
    // Their different values reveal which of the two the log picked.
    c.lowCal = 1.25f;
    c.highCal = -2.5f;
    struct Case {
        int range;
        const char* rangeLine;
        const char* trimLine;
    } cases[] = {{0, "Range\tLow Range\n", "Trim\t1.250000\n"},
                 {2, "Range\tHigh Range\n", "Trim\t-2.500000\n"},
                 {1, nullptr, nullptr}};
    // The middle range has no line of its own: the null pointers mark that neither a range nor a
    // trim may be written.
    for (const auto& k : cases) {
        currentMicRange = k.range;
        const QString name = c.saveCalibrationLogSPL(94.04f, 0);
        // This has to be fatal, because the name is used to open the file in the lines that
        // follow.
        ASSERT_TRUE(name.startsWith("CalibrationLog_"));
        EXPECT_TRUE(name.endsWith(".txt")) << name.toStdString();
        const QString text = QString::fromUtf8(readFile(calFolder() + "/" + name));
        EXPECT_TRUE(text.startsWith("Calibration Log\t")) << text.toStdString();
        // The reading of 94.04 is written with one decimal.
        EXPECT_TRUE(text.contains("SPL Reading\t94.0\n"));
        // The Device Name line carries the profile's name field, not its deviceName.
        EXPECT_TRUE(text.contains("Device Name\tBench mic\nDescription\tleft stand\n"));
        if (k.rangeLine) {
            EXPECT_TRUE(text.contains(k.rangeLine)) << text.toStdString();
            EXPECT_TRUE(text.contains(k.trimLine)) << text.toStdString();
        } else {
            EXPECT_FALSE(text.contains("Range")) << text.toStdString();
            EXPECT_FALSE(text.contains("Trim"));
        }
    }
}

}  // namespace
