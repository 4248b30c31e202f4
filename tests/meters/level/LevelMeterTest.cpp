// The line-level meter: its input chain's clip counting and frequency counter on fixtures, its
// typed frequency and fader rules, and the whole screen from the root meter's wrench menu on
// the virtual device's loop-back.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>

#include "../spl/MeterFixture.h"
#include "support/peers/LinkedCompanion.h"
#include "support/screens/PaintCounter.h"
#include "support/sound/GeneratorChainState.h"
#include "audio/engine/LevelConversions.h"
#include "audio/engine/Synthesis.h"
#include "generator/GeneratorState.h"
#include "generator/panel/GenPanelOutlets.h"
#include "generator/panel/GeneratorPanelPopUp.h"
#include "generator/screen/GenViewController.h"
#include "generator/screen/GenControlMath.h"
#include "meters/level/LevelMeterRender.h"
#include "meters/level/LevelViewController.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// 960 interleaved stereo frames: a sine on both channels at 48 kHz.
std::vector<int16_t> sineBuffer(double hz, double amplitude, int frames = 960, int start = 0) {
    std::vector<int16_t> b(size_t(2 * frames));
    for (int i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * kPi * hz * (start + i) / 48000.0)));
        b[size_t(2 * i)] = b[size_t(2 * i + 1)] = v;
    }
    return b;
}

// The output callback's buffers against the rule frame by frame: genSampleL then
// genOutputSampleR, a side whose gate the buffer starts with shut written as 0. The samples and
// the generator's state after each buffer must be the same, bit for bit, while gates are shut,
// open, opening and fading out, levels ramp, frequencies glide or reset, warble runs, the phase
// lock holds, and in each output mode and waveform.
struct OutputCase {
    const char* name;
    std::function<void()> start;              // after the generator's reset
    std::function<void(int)> beforeBuffer{};  // what the screen changes before buffer b
};

std::vector<double> generatorState() {
    std::vector<double> v;
    for (const GenChannelEngine* e : {&genEngineL, &genEngineR})
        for (const auto* f :
             {&e->phase, &e->increment, &e->targetIncrement, &e->levelNow, &e->gateFactor, &e->gateTarget})
            v.push_back(f->load());
    v.push_back(genEngineL.gateInputSeen.load());
    v.push_back(genEngineR.gateInputSeen.load());
    v.push_back(phaseLockedPhaseR.load());
    v.push_back(genLastSampleL.load());
    v.push_back(genLevelL.load());
    v.push_back(genLevelR.load());
    v.push_back(genWarbleCounter.load());
    v.push_back(genWarbleToggle.load());
    return v;
}

void perFrameOutput(int16_t* out, uint32_t frames) {
    genLevelRampSetup(int32_t(frames));
    const bool gateL = genGateL.load() != 0;
    const int32_t mode = genOutputMode.load();
    const bool gateR = mode == OutputModeMono || mode == OutputModeBalanced ? gateL : genGateR.load() != 0;
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t l = genSampleL();
        const int16_t r = genOutputSampleR();
        out[2 * i] = gateL ? l : int16_t(0);
        out[2 * i + 1] = gateR ? r : int16_t(0);
    }
}

struct OutputRun {
    std::vector<std::vector<int16_t>> buffers;
    std::vector<std::vector<double>> states;
};

OutputRun runOutput(const OutputCase& c, bool perFrame) {
    resetGeneratorChain();
    genOctaveModeL = genOctaveModeR = OctaveModeFine;
    genSignalTypeL = genSignalTypeR = SignalTypeSine;
    genLevelL = genLevelR = 1.0;
    genGateL = genGateR = 0;
    genOutputMode = OutputModeLeft;
    setGenDualChannel(1);
    setSineFrequency(1, 1000.0);
    setSineFrequency(0, 1000.0);
    setSineFrequencyR(1, 1000.0);
    setSineFrequencyR(0, 1000.0);
    c.start();
    OutputRun run;
    for (int b = 0; b < 24; ++b) {
        if (c.beforeBuffer) c.beforeBuffer(b);
        std::vector<int16_t> out(2 * 960, int16_t(0x5555));
        const uint32_t frames = b % 5 == 3 ? 37 : 960;  // a short buffer now and then
        if (perFrame)
            perFrameOutput(out.data(), frames);
        else
            levelMeterRenderOutput(out.data(), frames);
        out.resize(2 * frames);
        run.buffers.push_back(std::move(out));
        run.states.push_back(generatorState());
    }
    return run;
}

TEST(LevelMeterOutputTest, BuffersAreTheSamplesOfTheFrameByFrameRule) {
    platform::setLogEcho(false);
    const auto at = [](int buffer, std::function<void()> change) {
        return [buffer, change](int b) {
            if (b == buffer) change();
        };
    };
    const OutputCase cases[] = {
        {"sine, both gates shut", [] {}},
        {"square on the right side, shut, frequencies apart",
         [] {
             genSignalTypeL = genSignalTypeR = SignalTypeSquare;
             genOutputMode = OutputModeRight;
             setSineFrequencyR(0, 1013.0);
         }},
        {"left shut, right open", [] { genGateR = 1; }},
        {"left gate opens in mono", [] { genOutputMode = OutputModeMono; }, at(3, [] { genGateL = 1; })},
        {"both open, then shut and faded out", [] { genGateL = genGateR = 1; }, at(2, [] { genGateL = genGateR = 0; })},
        {"level ramps while shut", [] {},
         [](int b) {
             if (b == 4) genLevelL = 0.25;
             if (b == 6) genLevelR = 0.5;
             if (b == 9) genLevelL = genLevelR = 0.001;
         }},
        {"level above one is set back while shut", [] {}, at(3, [] { genLevelL = 1.5; })},
        {"glides while shut", [] {},
         at(3,
            [] {
                setSineFrequency(0, 2000.0);
                setSineFrequencyR(0, 500.0);
            })},
        {"frequency reset while shut", [] {},
         at(5,
            [] {
                setSineFrequency(1, 440.0);
                setSineFrequency(0, 440.0);
            })},
        {"warble while shut", [] {},
         [](int b) {
             if (b == 2) startWarble();
             if (b == 14) stopWarble();
         }},
        {"phase lock with the left open",
         [] {
             genPhaseLock = 1;
             setGenPhaseOffset(90.0);
             genGateL = genGateR = 1;
         }},
        {"phase lock, both shut, then the left opens",
         [] {
             genPhaseLock = 1;
             setGenPhaseOffset(-45.0);
         },
         at(6, [] { genGateL = genGateR = 1; })},
        {"balanced on a stereo route, faded out",
         [] {
             genOutputMode = OutputModeBalanced;
             stereoOutputRoute = 1;
             genGateL = 1;
         },
         at(2, [] { genGateL = 0; })},
        {"left mode without the second generator",
         [] {
             setGenDualChannel(0);
             genGateR = 1;
         }},
        {"output mode changes while shut", [] {}, at(5, [] { genOutputMode = OutputModeMono; })},
        {"white noise shut", [] { genSignalTypeL = genSignalTypeR = SignalTypeWhiteNoise; }},
        {"pink noise shut, right sine", [] { genSignalTypeL = SignalTypePinkNoise; }},
        {"left sine shut, right white noise shut", [] { genSignalTypeR = SignalTypeWhiteNoise; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputRun want = runOutput(c, true);
        const OutputRun got = runOutput(c, false);
        for (size_t b = 0; b < want.buffers.size(); ++b) {
            ASSERT_EQ(got.buffers[b], want.buffers[b]) << "buffer " << b;
            ASSERT_EQ(got.states[b], want.states[b]) << "buffer " << b;
        }
    }
    resetGeneratorChain();
    platform::setLogEcho(true);
}

class LevelMeterTest : public MeterFixture {
protected:
    void SetUp() override {
        MeterFixture::SetUp();
        dcStripStateR = DcStripStateR{};
        inputSampleCount = 0.0;
        inputSumSquares = 0.0;
        activeCalChannel = 0;
        if (!sharedGeneratorPanel) sharedGeneratorPanel = &panel;
        GeneratorState::loadFromDefaults();  // as start-up has it
    }
    void TearDown() override {
        MeterFixture::TearDown();
        if (sharedGeneratorPanel == &panel) sharedGeneratorPanel = nullptr;
        interfaceAccessoryPresent = 0;
        interfaceInputRoute = 0;
        currentLineRange = 1;
    }
    LevelViewController* openFromWrench(SplMeterViewController* m) {
        m->infoButtonPressed();
        EXPECT_TRUE(alerts.last()->tap("Line Level Meter"));
        QCoreApplication::processEvents();
        return qobject_cast<LevelViewController*>(m->lineLevelMeter());
    }
    static void chooseInput(LevelViewController* level, int segment) {
        level->inputSelectControl()->setCurrentIndex(segment);
        level->inputSelectControlChanged(segment);
    }
    // A segment chosen as the user does: the combo box's activation.
    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // The rms in dB of a sine sent at `level`, and of what one output channel played over the
    // last 100 ms (the gates' fades long over).
    static double toneDb(double level) { return 20.0 * std::log10(32767.0 / 32768.0 * level / std::sqrt(2.0)); }
    double playedDb(int channel) {
        runBuffers(0.5);
        device->captureOutput(4800);
        runBuffers(0.1);
        const auto out = device->capturedOutput(channel);
        double sum = 0.0;
        for (float v : out) sum += double(v) * double(v);
        return out.empty() ? -999.0 : 10.0 * std::log10(sum / double(out.size()) + 1e-30);
    }
    GeneratorPanelPopUp panel;
    // Whole 20 ms buffers, so that the loop-back always hears one full buffer.
    void runBuffers(double seconds) {
        for (int i = 0; i < int(seconds / 0.02 + 0.5); ++i) {
            device->step(960);
            clock.advance(0.02);
        }
    }
};

TEST_F(LevelMeterTest, ClippingHoldsForFourUpdatesOnlyAboveOneSixteenth) {
    LevelMeterInputState s;
    const struct {
        int clipped;
        int16_t value;
        bool red;
    } cases[] = {
        {60, 32767, false}, {61, 32767, true}, {61, 32736, true}, {61, 32735, false}, {200, -32768, false},
    };
    for (const auto& c : cases) {
        s.reset();
        std::vector<int16_t> b(1920, 0);
        for (int i = 0; i < c.clipped; ++i) b[size_t(2 * i)] = b[size_t(2 * i + 1)] = c.value;
        levelMeterProcessInput(s, b.data(), 960);
        EXPECT_EQ(clipHoldTicks.load() == 4, c.red) << c.clipped << " of " << c.value;
        EXPECT_EQ(s.clipHoldTicksLeft.load() == 4, c.red) << c.clipped << " of " << c.value;
    }
}

// The start-up mute takes its count from the two channels in turn, frame by frame, also when it
// ends inside a buffer: five calls left mute the left input's first three frames and the
// right's first two. Every later frame of both is heard.
TEST_F(LevelMeterTest, TheStartUpMuteEndingInsideABufferTakesBothChannelsInTurn) {
    struct Restore {
        int32_t dc = dcStripEnabled.load();
        ~Restore() {
            inputMuteDone = 1;
            dcStripEnabled = dc;
        }
    } restore;
    dcStripEnabled = 0;  // the samples' squares as they are
    LevelMeterInputState s;
    s.reset();
    inputMuteDone = 0;
    inputMuteCount = kInputMuteSamples - 5;
    const std::vector<int16_t> b(2 * 600, 16384);  // 0.25 a square on both channels
    levelMeterProcessInput(s, b.data(), 600);
    EXPECT_EQ(inputMuteDone.load(), 1);
    EXPECT_EQ(s.splSumL.load(), 597 * 0.25);
    EXPECT_EQ(inputSumSquares.load(), 598 * 0.25);
    levelMeterProcessInput(s, b.data(), 600);
    EXPECT_EQ(s.splSumL.load(), 1197 * 0.25);
    EXPECT_EQ(inputSumSquares.load(), 1198 * 0.25);
}

TEST_F(LevelMeterTest, ZeroCrossingCounterCountsCyclesOfBothChannels) {
    LevelMeterInputState s;
    s.reset();
    for (int k = 0; k < 5; ++k) {
        auto b = sineBuffer(1000.0, 0.5, 960, 960 * k);
        levelMeterProcessInput(s, b.data(), 960);
    }
    // 100 cycles less the first, whose fall below the threshold arms the counter.
    EXPECT_NEAR(s.right.freqCount.load(), 100, 1);
    EXPECT_NEAR(s.second.freqCount.load(), 100, 1);
    EXPECT_DOUBLE_EQ(inputSampleCount.load(), 4800.0);
    EXPECT_NEAR(std::sqrt(inputSumSquares.load() / 4800.0), 0.5 / std::sqrt(2.0), 0.01);
}

TEST_F(LevelMeterTest, TypedFrequencyAndFaderRules) {
    const std::pair<const char*, double> typed[] = {
        {"2", 5.0}, {"30000", 23000.0}, {"99.5", 99.5}, {"1000 Hz", 1000.0}};
    for (const auto& [text, hz] : typed) {
        auto f = LevelViewController::parseFrequency(text, 23000);
        ASSERT_TRUE(f) << text;
        EXPECT_DOUBLE_EQ(*f, hz) << text;
    }
    for (const char* bad : {"nan", "", "abc"}) EXPECT_FALSE(LevelViewController::parseFrequency(bad, 23000)) << bad;
    EXPECT_EQ(LevelViewController::frequencyText(5.0), "5.0 Hz");
    EXPECT_EQ(LevelViewController::frequencyText(99.5), "99.5 Hz");
    EXPECT_EQ(LevelViewController::frequencyText(23000.0), "23000 Hz");
    EXPECT_NEAR(LevelViewController::levelForFaderPosition(0.0, false), 0.001, 1e-9);
    EXPECT_NEAR(LevelViewController::levelForFaderPosition(0.5, false), 0.0316, 1e-4);
    EXPECT_NEAR(LevelViewController::levelForFaderPosition(1.0, false), 1.0, 1e-9);
    EXPECT_EQ(LevelViewController::levelForFaderPosition(0.0, true), 1.0);
}

TEST_F(LevelMeterTest, WrenchMenuOpensTheMeterThatReadsItsOwnToneOnTheLoopback) {
    device->setLoopback(-20.0);
    defaults().setDouble("currentFrequency", 1000.0);
    defaults().setInteger("signalMode", 0);
    levelUnitsSetting = 0;
    auto* m = show(1024, 768);
    // A screen resized before its views are built (the window shows it) must not fall over.
    {
        LevelViewController early;
        early.resize(300, 200);
        early.updateFields();
    }
    m->infoButtonPressed();
    ASSERT_TRUE(alerts.last()->tap("Line Level Meter"));
    QCoreApplication::processEvents();
    auto* level = qobject_cast<LevelViewController*>(m->lineLevelMeter());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(m->presentedViewController(), level);
    EXPECT_EQ(m->unitIsRunning(), 0);
    ASSERT_TRUE(level->unitIsRunning());
    EXPECT_DOUBLE_EQ(genFrequencyL.load(), 1000.0);

    level->generatorOnSwitchChanged(true);
    runBuffers(8.0);
    EXPECT_NEAR(level->computedFreq, 1000.0, 1.0);
    EXPECT_NEAR(level->computedFreqL, 1000.0, 1.0);
    EXPECT_EQ(level->freqField()->text().trimmed(), "1000 Hz");
    // The sine's fader (0.3, -42 dB) through the -20 dB loop-back.
    const double expected = lineBarDbR(32767.0 / 32768.0 * 0.1 * genctl::faderLevel(0.3) / std::sqrt(2.0));
    EXPECT_NEAR(inputLevelDb.load(), expected, 0.1);
    EXPECT_TRUE(level->levelField()->text().endsWith(" dBu")) << level->levelField()->text().toStdString();

    // A 2 kHz tone moves the reading a fifth of the way in one update.
    level->frequencyTyped("2000");
    runBuffers(0.2);
    EXPECT_NEAR(level->computedFreq, 1200.0, 30.0);

    level->doneButtonPressed();
    QCoreApplication::processEvents();
    EXPECT_EQ(m->lineLevelMeter(), nullptr);
    EXPECT_EQ(m->unitIsRunning(), 1);
    EXPECT_EQ(genGateL.load(), 0);
}

// The callback on its own thread adds buffers while the display takes its readings: each reading
// divides the cycles of the very samples it counts, so every reading of a steady 1 kHz tone is
// 1000 Hz (the cycles of a buffer whose samples were not yet counted once read one high).
TEST_F(LevelMeterTest, FrequencyHoldsWhileTheCallbackRunsOnItsOwnThread) {
    device->setPacing(platform::VirtualAudioDevice::Pacing::FreeRunning);
    device->setTone(1000, -20);
    auto* level = openFromWrench(show(1024, 768));
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(level->unitIsRunning());
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int off = 0;
    double worst = 1000.0;
    double before = level->computedFreq;
    bool first = true;  // its first cycle only arms the counter
    for (int i = 0; i < 5000; ++i) {
        while (inputSampleCount.load() < 1.0) {
            ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the callback stopped";
            std::this_thread::yield();
        }
        level->updateBargraph();
        if (level->computedFreq == before) continue;  // no reading: the callback was inside a buffer throughout
        const double f = (level->computedFreq - 0.8 * before) / 0.2;
        before = level->computedFreq;
        if (!std::exchange(first, false) && std::abs(f - 1000.0) > 0.5) {
            ++off;
            if (std::abs(f - 1000.0) > std::abs(worst - 1000.0)) worst = f;
        }
    }
    EXPECT_EQ(off, 0) << "worst reading " << worst << " Hz";
    level->doneButtonPressed();
}

// With the audio interface, on its mono line input: what the loop-back sends and what it keeps.
TEST_F(LevelMeterTest, LoopBackRoutesAndRangesOnTheInterface) {
    interfaceAccessoryPresent = 1;
    optionalInputStereo = false;
    defaults().setInteger("lineInputRange", 2);
    auto* m = show(1024, 768);
    auto* level = openFromWrench(m);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(interfaceInputRoute.load(), 0);
    EXPECT_EQ(currentLineRange.load(), 2);

    chooseInput(level, 1);
    EXPECT_EQ(interfaceInputRoute.load(), 1);
    EXPECT_EQ(currentLineRange.load(), 1);
    // Rotating re-runs the routing; the range to come back to stays the high one.
    level->resize(600, 900);
    level->resize(900, 600);
    EXPECT_EQ(interfaceInputRoute.load(), 1);
    chooseInput(level, 0);
    EXPECT_EQ(interfaceInputRoute.load(), 0);
    EXPECT_EQ(currentLineRange.load(), 2);

    // A rebuilt unit's set-up keeps the loop-back and the reference level the screen shows.
    chooseInput(level, 1);
    level->referenceLevelSwitch()->setChecked(true);
    device->injectRouteChange(platform::AudioSessionRouteChangeReasonOldDeviceUnavailable);
    platform::NotificationCenter::defaultCenter().post("Ploverbox2SetupComplete");
    runBuffers(3.0);
    EXPECT_EQ(interfaceInputRoute.load(), 1);
    EXPECT_EQ(currentLineRange.load(), 1);
    EXPECT_DOUBLE_EQ(genLevelL.load(), refLevelFactor.load());
    EXPECT_DOUBLE_EQ(genLevelR.load(), refLevelFactor.load());

    // Closing from the loop-back: line input and the high range again.
    level->doneButtonPressed();
    QCoreApplication::processEvents();
    EXPECT_EQ(interfaceInputRoute.load(), 0);
    EXPECT_EQ(currentLineRange.load(), 2);
}

// Each side plays at its own fader from the moment the screen opens, and neither the Settings
// sheet nor the accessory set-up that follows the unit's start puts it at full scale.
TEST_F(LevelMeterTest, EachSidePlaysAtItsFaderAtOpeningAndAfterTheSettingsSheet) {
    genOutputMode = OutputModeRight;
    genFaderPositions[4] = 0.6;  // the right sine's fader, from an earlier session
    defaults().setDouble("levelSliderPositionSineR", 0.6);
    auto* m = show(1024, 768);
    auto* level = openFromWrench(m);
    ASSERT_NE(level, nullptr);
    level->generatorOnSwitch()->click();  // the right generator
    choose(level->genModeControl(), OutputModeLeft);
    level->generatorOnSwitch()->click();  // the left generator
    ASSERT_EQ(genGateL.load() + genGateR.load(), 2);
    runBuffers(3.0);  // past the accessory set-up at 2.9 s
    EXPECT_NEAR(playedDb(0), toneDb(genctl::faderLevel(0.3)), 0.05);
    EXPECT_NEAR(playedDb(1), toneDb(genctl::faderLevel(0.6)), 0.05);
    EXPECT_EQ(level->outputLevelLabel()->text(), "-42.00 dBFS");

    level->showSetupView();
    ASSERT_NE(level->levelSetupVC(), nullptr);
    level->levelSetupVC()->doneButtonPressed();
    QCoreApplication::processEvents();
    EXPECT_NEAR(playedDb(0), toneDb(genctl::faderLevel(0.3)), 0.05);
    EXPECT_NEAR(playedDb(1), toneDb(genctl::faderLevel(0.6)), 0.05);

    // The fader moves the side being edited and its readout.
    level->volumeSlider()->setValue(5000);
    EXPECT_NEAR(playedDb(0), toneDb(genctl::faderLevel(0.5)), 0.05);
    EXPECT_EQ(level->outputLevelLabel()->text(), "-30.00 dBFS");
    // Noise: the figure is the generator's gain, and says so.
    choose(level->signalSelector(), SignalTypePinkNoise);
    EXPECT_EQ(level->outputLevelLabel()->text(), "-6.00 dB gain");
    level->doneButtonPressed();
}

// The waveform last chosen, in the generator's panel or on the screen itself, is the one the
// generator and the line-level meter open with.
TEST_F(LevelMeterTest, TheWaveformChosenInTheGeneratorsPanelIsTheOneTheScreensOpenWith) {
    auto* m = show(1024, 768);
    const auto openGenerator = [&] {
        m->infoButtonPressed();
        EXPECT_TRUE(alerts.last()->tap("Generator"));
        QCoreApplication::processEvents();
        return qobject_cast<GenViewController*>(m->presentedViewController());
    };
    auto* gen = openGenerator();
    ASSERT_NE(gen, nullptr);
    gen->signalControlNew->button(SignalTypeSquare)->click();
    gen->panelButton->click();
    ASSERT_TRUE(panel.generatorIsShowing);
    panel.genPanelOutlets().signalSelector->button(SignalTypePinkNoise)->click();
    panel.genPanelOutlets().genPanelXButton->click();
    gen->doneButton->click();
    QCoreApplication::processEvents();
    ASSERT_FALSE(m->presentedViewController());

    auto* level = openFromWrench(m);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->signalSelector()->currentIndex(), SignalTypePinkNoise);
    EXPECT_EQ(genSignalTypeL.load(), SignalTypePinkNoise);
    level->doneButtonPressed();
    QCoreApplication::processEvents();

    gen = openGenerator();
    ASSERT_NE(gen, nullptr);
    EXPECT_TRUE(gen->signalControlNew->button(SignalTypePinkNoise)->isChecked());
    EXPECT_EQ(genSignalTypeL.load(), SignalTypePinkNoise);
    gen->doneButton->click();
    QCoreApplication::processEvents();
}

// Mono and balanced send the left generator on both outputs (balanced inverted).
TEST_F(LevelMeterTest, MonoAndBalancedDriveTheRightOutputFromTheLeft) {
    stereoOutputRoute = 1;
    auto* m = show(1024, 768);
    auto* level = openFromWrench(m);
    ASSERT_NE(level, nullptr);
    for (int mode : {int(OutputModeMono), int(OutputModeBalanced)}) {
        choose(level->genModeControl(), mode);
        if (!level->generatorOnSwitch()->isChecked()) level->generatorOnSwitch()->click();
        EXPECT_NEAR(playedDb(0), toneDb(genctl::faderLevel(0.3)), 0.05) << mode;
        EXPECT_NEAR(playedDb(1), toneDb(genctl::faderLevel(0.3)), 0.05) << mode;
    }
    const auto l = device->capturedOutput(0), r = device->capturedOutput(1);
    ASSERT_EQ(l.size(), r.size());
    for (size_t i = l.size() / 2; i < l.size(); ++i) ASSERT_FLOAT_EQ(r[i], -l[i]) << i;  // balanced: inverted
    level->doneButtonPressed();
}

// The companion's generator hears the signal type and band mode at opening, each signal change,
// and "off" when the screen closes.
TEST_F(LevelMeterTest, SendsItsGeneratorCommandsToTheCompanion) {
    defaults().setInteger("signalMode", SignalTypeSquare);
    genSignalTypeL = SignalTypeSquare;
    LinkedCompanion companion;
    ASSERT_TRUE(companion.linked());
    auto received = [&] {
        QByteArray all;
        for (const auto& c : companion.peer.commands()) all += c;
        return QString(all.toHex(' ')).toUpper();
    };
    auto* m = show(1024, 768);
    auto* level = openFromWrench(m);
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(CompanionPeer::waitFor([&] { return received().contains("04 01 10 04"); })) << received().toStdString();
    choose(level->signalSelector(), SignalTypeWhiteNoise);
    EXPECT_TRUE(CompanionPeer::waitFor([&] { return received().endsWith("04 02"); })) << received().toStdString();
    level->doneButtonPressed();
    EXPECT_TRUE(CompanionPeer::waitFor([&] { return received().endsWith("02 00"); })) << received().toStdString();
}

}  // namespace

TEST_F(LevelMeterTest, SteadyReadingsAreNotDrawnAgain) {
    device->setLoopback(-20.0);
    defaults().setDouble("currentFrequency", 1000.0);
    auto* level = openFromWrench(show(1024, 768));
    ASSERT_NE(level, nullptr);
    // As the window shows a presented screen.
    level->setGeometry(host->rect());
    level->show();
    level->raise();
    level->generatorOnSwitchChanged(true);
    runBuffers(8.0);  // the frequency's smoothing has settled
    ASSERT_EQ(level->freqField()->text().trimmed(), "1000 Hz");
    PaintCounter paints(level);
    ASSERT_TRUE(paints.flush());
    paints.clear();
    runBuffers(2.0);  // ten updates
    ASSERT_TRUE(paints.flush());
    EXPECT_EQ(paints.count(), 0) << paints.names().toStdString();
    EXPECT_TRUE(level->levelField()->text().endsWith(" dBu"));
}
