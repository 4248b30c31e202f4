// What a desktop user measures with: the sound server's built-in-type source (PulseAudio,
// PipeWire) with the desktop's profile on default settings, read through the root meter and the
// microphone calibration screen. The level steps read exactly from −3 to −80 dBFS and alike in
// the low and the high range; a full-scale sine is 0.0 dBFS and a full-scale square lights CLIP;
// the A and C filters are the standard's at the bottom of the band; a WAV file reads like the
// same samples live; one calibration serves both ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "support/sound/MeterChainState.h"
#include "support/sound/RouteState.h"
#include "support/screens/ShownScreen.h"
#include "support/sound/SoundServerDevice.h"
#include "support/files/TempDataDir.h"
#include "support/WaitFor.h"
#include "support/files/WavWriter.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/calibration/Calibrations.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/LevelConversions.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "meters/level/LevelViewController.h"
#include "meters/spl/SplMeterViewController.h"
#include "meters/trafficlight/TrafficLightSPL.h"
#include "platform/Defaults.h"
#include "platform/Alert.h"
#include "platform/ui/ViewController.h"
#include "storage/files/DropBoxHelper.h"

namespace {

constexpr double kRate = 48000.0;
// A tone whose writer woke this late has left the server's source short: the meter's device then
// plays its output on without input for a while (its late-input fill).
constexpr double kToneGapMs = 50.0;

// One buffer of mono samples played over and over into the built-in microphone's fifo.
class LoopWriter : public PipeToneWriter {
public:
    LoopWriter(const QString& fifo, std::vector<float> samples) : PipeToneWriter(fifo, 1, std::move(samples)) {}
};

// A whole number of periods of a sine of that peak level in dBFS (two seconds: 31.5 Hz fits).
std::vector<float> sine(double hz, double dbfs) {
    const double a = std::pow(10.0, dbfs / 20.0);
    std::vector<float> s(size_t(2.0 * kRate));
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(a * std::sin(2.0 * M_PI * hz * double(i) / kRate));
    return s;
}

// Digital silence, played as the tones are.
std::vector<float> silence() { return std::vector<float>(480, 0.0f); }

// A label's figure (its first word).
double figure(const QLabel* label) { return label->text().simplified().section(' ', 0, 0).toDouble(); }

// A full-scale 1 kHz square: 24 samples at +1, 24 at -1.
std::vector<float> square() {
    std::vector<float> s(48);
    for (size_t i = 0; i < s.size(); ++i) s[i] = i < 24 ? 1.0f : -1.0f;
    return s;
}

class SplMeterRangesSoundServerTest : public SoundServerDeviceTest {
protected:
    void SetUp() override {
        SoundServerDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        AvHelper::resetForTesting();
        // The desktop's row of the device table: offsets 120 and 132.
        resetRouteState(QStringLiteral("x86_64"));
        resetMeterChain();
        GeneratorPanel::setAppDefaults();
        platform::Defaults& d = platform::Defaults::standard();
        d.setBool("fastMode", true);
        // The settings a new user has, as the start-up loads them.
        micCompensationEnabled = int32_t(d.integerForKey("compensationFiltersEnabled"));
        dcStripEnabled = int32_t(d.integerForKey("enableDcStrippingFilter"));
        ASSERT_EQ(micCompensationEnabled.load(), 1);
        ASSERT_EQ(dcStripEnabled.load(), 1);
        startupDone = 1;
        isIPad = 1;
        SplMeterViewController::resetLastRangeSetForTesting();
        store = std::make_unique<Calibrations>();
        calibrationsStore = store.get();
    }
    void TearDown() override {
        calScreen.reset();
        calHost.reset();
        closeMeter(meter, host);
        clearStoredInputBuffer();
        storedInputEnabled = 0;
        calibrationsStore = nullptr;
        store.reset();
        CalibrationHooks::shared().reset();
        if (sharedGeneratorPanel == &panel) sharedGeneratorPanel = nullptr;
        SoundServerDeviceTest::TearDown();
    }
    SplMeterViewController* show() { return showInHost(host, meter, 1024, 768); }
    QString fifo() const { return daemon.fifo("internal_mic"); }

    // The meter's reading once steady: ten display ticks in a row within 0.1 dB, their mean.
    float steady() {
        std::vector<float> seen;
        int last = meter->bargraphTicks();
        auto spanOk = [&] {
            if (seen.size() < 14) return false;  // the level of the signal before has gone
            const auto [lo, hi] = std::minmax_element(seen.end() - 10, seen.end());
            return *hi - *lo < 0.1f;
        };
        waitFor(
            [&] {
                if (meter->bargraphTicks() != last) {
                    last = meter->bargraphTicks();
                    seen.push_back(meter->currentDb());
                }
                return spanOk();
            },
            10000);
        if (seen.size() < 10) return -999.9f;
        double sum = 0.0;
        for (auto it = seen.end() - 10; it != seen.end(); ++it) sum += *it;
        return float(sum / 10.0);
    }
    // The steady reading in the low and in the high range (the range chosen as the input list
    // and the calibration screen choose it).
    std::pair<float, float> inBothRanges() {
        AvHelper::setNewMicRange(InputRangeLow);
        const float low = steady();
        AvHelper::setNewMicRange(InputRangeHigh);
        const float high = steady();
        AvHelper::setNewMicRange(InputRangeLow);
        return {low, high};
    }
    // The calibration screen of the route's profile, presented.
    CalViewController* showCalibrationScreen() {
        calHost = std::make_unique<platform::ViewController>();
        calHost->resize(1024, 768);
        calHost->show();
        calScreen = std::make_unique<CalViewController>(0);
        calScreen->cal = store->currentCalibration();
        calHost->presentViewController(calScreen.get(), false);
        return calScreen.get();
    }
    // The figures a label shows, each change once, until it shows the no-level figure or the
    // bound passes.
    static std::vector<double> figuresUntilNoLevel(const QLabel* label, int ms) {
        std::vector<double> seen;
        QString last;
        waitFor(
            [&] {
                if (label->text() != last) {
                    last = label->text();
                    seen.push_back(figure(label));
                }
                return !seen.empty() && seen.back() <= kNoLevelDb;
            },
            ms);
        return seen;
    }
    // The lowest figure of those before the last.
    static double lowestBeforeLast(const std::vector<double>& seen) {
        return seen.size() < 2 ? 0.0 : *std::min_element(seen.begin(), seen.end() - 1);
    }
    double dbfsShown() const { return calScreen->dbfsLabel->text().simplified().section(' ', 0, 0).toDouble(); }

    TempDataDir dir;
    platform::RecordingAlertSink alerts;
    std::unique_ptr<Calibrations> store;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<SplMeterViewController> meter;
    std::unique_ptr<platform::ViewController> calHost;
    std::unique_ptr<CalViewController> calScreen;
    GeneratorPanel panel;  // the program's one, which the line level meter's figures go through
};

TEST_P(SplMeterRangesSoundServerTest, LevelStepsReadExactlyFromTheTopToTheFloorAndAlikeInBothRanges) {
    auto* m = show();
    ASSERT_EQ(m->unitIsRunning(), 1);
    const double levels[] = {-3.0, -20.0, -40.0, -60.0, -80.0};
    std::vector<std::pair<float, float>> read;
    for (double dbfs : levels) {
        const LoopWriter tone(fifo(), sine(1000.0, dbfs));
        read.push_back(inBothRanges());
    }
    // The top: the samples as delivered, the profile's low trim and offset (a sine's mean square
    // is half its peak's square).
    EXPECT_NEAR(read[0].first, -3.0 - 3.01 + activeCalLowCal.load() + activeCalLowOffset.load(), 0.1);
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(testing::Message() << levels[i] << " dBFS: low " << read[i].first << ", high " << read[i].second);
        EXPECT_NEAR(read[i].second, read[i].first, 0.1) << "one signal in both ranges";
        // Within 0.1 dB down to -70 dBFS; below, the 16-bit floor is near (3 steps of peak).
        const double step = read[i].first - read[0].first;
        EXPECT_NEAR(step, levels[i] - levels[0], levels[i] >= -70.0 ? 0.1 : 0.5);
    }
}

TEST_P(SplMeterRangesSoundServerTest, TheFiltersAreTheStandardsAtTheBottomOfTheBandOnDefaultSettings) {
    auto* m = show();
    ASSERT_EQ(m->unitIsRunning(), 1);
    // IEC 61672-1 nominal responses.
    struct Case {
        int weighting;  // 1 A, 2 C
        double hz, nominalDb;
    };
    const Case cases[] = {{1, 31.5, -39.4}, {2, 31.5, -3.0}, {2, 20.0, -6.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.weighting == 1 ? "A" : "C") << " at " << c.hz << " Hz");
        if (weightingFilterIndex.load() != c.weighting) m->weightingButtonChanged();
        ASSERT_EQ(weightingFilterIndex.load(), c.weighting);
        float at1k = 0.0f, atHz = 0.0f;
        {
            const LoopWriter tone(fifo(), sine(1000.0, -20.0));
            at1k = steady();
        }
        {
            const LoopWriter tone(fifo(), sine(c.hz, -20.0));
            atHz = steady();
        }
        EXPECT_NEAR(atHz - at1k, c.nominalDb, 0.3);
    }
}

TEST_P(SplMeterRangesSoundServerTest, FullScaleReadsZeroDbfsAndASquareLightsClipOnTheCalibrationScreen) {
    {
        const LoopWriter tone(fifo(), sine(1000.0, 0.0));
        auto* s = showCalibrationScreen();
        ASSERT_TRUE(s->ownsAudioUnit());
        ASSERT_TRUE(waitFor([&] { return std::abs(dbfsShown()) < 0.15; }, 15000)) << s->dbfsLabel->text().toStdString();
        // And so it stays (a 1 ms block of a 1 kHz sine holds 0.1 dB of it either way), past the
        // screen's delayed set-up of the range (2.9 s).
        QString away;
        waitFor(
            [&] {
                if (std::abs(dbfsShown()) > 0.15 && away.isEmpty()) away = s->dbfsLabel->text();
                return false;
            },
            3500);
        // Unless the tone itself had a gap: a writer woken late on a busy machine leaves the
        // server's source without samples, and the filters' start on the sine again shows.
        EXPECT_TRUE(away.isEmpty() || tone.maxLateMs() > kToneGapMs)
            << away.toStdString() << " (the tone's writer was at most " << tone.maxLateMs() << " ms late)";
        EXPECT_FALSE(s->clippingLabel->isVisibleTo(s)) << "a sine's peaks pass the clip test";
    }
    const LoopWriter full(fifo(), square());
    EXPECT_TRUE(waitFor([&] { return calScreen->clippingLabel->isVisibleTo(calScreen.get()); }, 5000));
}

TEST_P(SplMeterRangesSoundServerTest, AFullScaleSquareLightsTheTrafficLightsOverload) {
    auto* m = show();
    m->infoButtonPressed();
    ASSERT_TRUE(alerts.last() && alerts.last()->tap("Traffic Light"));
    QCoreApplication::processEvents();
    auto* tl = qobject_cast<TrafficLightSPL*>(m->trafficLight());
    ASSERT_TRUE(tl);
    {
        const LoopWriter tone(fifo(), sine(1000.0, -6.0));
        ASSERT_TRUE(waitFor([&] { return tl->fastSlowLevel() > 0.0f; }, 10000));
        waitFor([] { return false; }, 500);
        EXPECT_FALSE(tl->overloadLabel()->isVisibleTo(tl)) << "-6 dBFS is no overload";
    }
    const LoopWriter full(fifo(), square());
    EXPECT_TRUE(waitFor([&] { return tl->overloadLabel()->isVisibleTo(tl); }, 5000));
    tl->doneButtonPressed();
    QCoreApplication::processEvents();
}

TEST_P(SplMeterRangesSoundServerTest, AWavFileReadsLikeTheSameSamplesLiveInBothRanges) {
    // The file's 16-bit samples, and the same values played live.
    const QString wav = dir.path() + "/tone.wav";
    const std::vector<float> tone = sine(1000.0, -20.0);
    ASSERT_TRUE(writeTestWav(wav, 1, 48000, [&](int i, int) { return tone[size_t(i)]; }));
    std::vector<float> same(48000);
    for (size_t i = 0; i < same.size(); ++i) same[i] = float(std::lround(double(tone[i]) * 32767.0) / 32768.0);

    auto* m = show();
    ASSERT_EQ(m->unitIsRunning(), 1);
    std::pair<float, float> live, file;
    {
        const LoopWriter writer(fifo(), same);
        live = inBothRanges();
    }
    const LoopWriter quiet(fifo(), sine(1000.0, -60.0));  // the sound card, far below the file
    QString why;
    ASSERT_GT(DropBoxHelper::initAudioWaveBuffer(wav, &why), 0) << why.toStdString();
    storedInputEnabled = 1;
    file = inBothRanges();
    EXPECT_NEAR(file.first, live.first, 0.1);
    EXPECT_NEAR(file.second, live.second, 0.1);
    EXPECT_NEAR(live.second, live.first, 0.1);
}

TEST_P(SplMeterRangesSoundServerTest, CalibratedInOneRangeTheOtherReadsTheToneAlike) {
    platform::Defaults::standard().setFloat("defaultCalibratorValue", 94.0f);
    const LoopWriter tone(fifo(), sine(1000.0, -20.0));
    auto* s = showCalibrationScreen();
    ASSERT_TRUE(s->ownsAudioUnit());
    ASSERT_TRUE(s->cal);
    ASSERT_EQ(currentMicRange.load(), InputRangeLow);
    // The screen's Slow level settles: five ticks in a row within 0.02 dB.
    std::vector<double> seen;
    double last = -1000.0;
    ASSERT_TRUE(waitFor(
        [&] {
            if (s->currentDb != last) {
                last = s->currentDb;
                seen.push_back(last);
            }
            if (seen.size() < 5) return false;
            const auto [lo, hi] = std::minmax_element(seen.end() - 5, seen.end());
            return *lo > -100.0 && *hi - *lo < 0.02;
        },
        20000));
    // The calibrator: the level field offers 94.0, Return applies it.
    s->textFieldDidBeginEditing(s->dbField);
    s->textFieldShouldReturn(s->dbField);
    s->textFieldDidEndEditing(s->dbField);
    calScreen.reset();
    calHost.reset();

    auto* m = show();
    ASSERT_EQ(m->unitIsRunning(), 1);
    const auto [low, high] = inBothRanges();
    EXPECT_NEAR(low, 94.0f, 0.1f);
    EXPECT_NEAR(high, 94.0f, 0.1f);
}

// A tone and then digital silence: the time-weighted level only decays towards 0, and once it is
// below what the 16-bit input resolves the screen shows the no-level figure, never a figure
// under the input's floor; a tone at -80 dBFS and one whose peak is about one step still read
// theirs. The root meter (a time-weighted mean square) and the line level meter (a smoothed
// rms) alike.
TEST_P(SplMeterRangesSoundServerTest, ASilentInputReadsNoLevelWhileTheQuietestTonesStillRead) {
    auto* m = show();
    ASSERT_EQ(m->unitIsRunning(), 1);
    float loud = 0.0f;
    {
        const LoopWriter tone(fifo(), sine(1000.0, -20.0));
        loud = steady();
    }
    {
        const LoopWriter quiet(fifo(), silence());
        const std::vector<double> seen = figuresUntilNoLevel(m->dbLabel(), 10000);
        ASSERT_FALSE(seen.empty());
        EXPECT_NEAR(seen.back(), kNoLevelDb, 0.05) << m->dbLabel()->text().toStdString();
        EXPECT_GE(lowestBeforeLast(seen), splDbFromRms(kInputResolutionRms) - 0.1) << "a figure below the floor";
    }
    {
        const LoopWriter tone(fifo(), sine(1000.0, -80.0));
        EXPECT_NEAR(steady(), loud - 60.0f, 0.5f);
    }
    {
        // A peak of 1.04 steps: the samples are -1, 0 and 1 steps, about -92 dBFS rms.
        const LoopWriter tone(fifo(), sine(1000.0, -90.0));
        EXPECT_NEAR(steady(), loud - 70.0f, 1.5f);
    }

    if (!sharedGeneratorPanel) sharedGeneratorPanel = &panel;
    m->infoButtonPressed();
    ASSERT_TRUE(alerts.last() && alerts.last()->tap("Line Level Meter"));
    QCoreApplication::processEvents();
    auto* level = qobject_cast<LevelViewController*>(m->lineLevelMeter());
    ASSERT_TRUE(level);
    ASSERT_TRUE(level->unitIsRunning());
    const auto reads = [&](double dbfs) {
        const double expected = lineBarDbR(std::pow(10.0, (dbfs - 3.0103) / 20.0));
        return waitFor([&] { return std::abs(figure(level->levelField()) - expected) < 0.3; }, 10000);
    };
    {
        const LoopWriter tone(fifo(), sine(1000.0, -20.0));
        EXPECT_TRUE(reads(-20.0)) << level->levelField()->text().toStdString();
    }
    {
        const LoopWriter quiet(fifo(), silence());
        const std::vector<double> seen = figuresUntilNoLevel(level->levelField(), 10000);
        ASSERT_FALSE(seen.empty());
        EXPECT_NEAR(seen.back(), kNoLevelDb, 0.05) << level->levelField()->text().toStdString();
        EXPECT_GE(lowestBeforeLast(seen), lineBarDbR(kInputResolutionRms) - 0.1) << "a figure below the floor";
    }
    {
        const LoopWriter tone(fifo(), sine(1000.0, -80.0));
        EXPECT_TRUE(reads(-80.0)) << level->levelField()->text().toStdString();
    }
    level->doneButtonPressed();
    QCoreApplication::processEvents();
}

INSTANTIATE_SOUND_SERVER_TESTS(SplMeterRangesSoundServerTest);

}  // namespace
