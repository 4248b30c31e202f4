// The accessory command layer: frames of the setting operations, pacing and partial writes,
// and the replies.
#include "PloverboxFixture.h"
#include "audio/calibration/Calibrations.h"

// The tests attach an emulated model, call the static commands and compare what reached the wire
// as hex text, three bytes to a frame. framesOf drains the queue before and after the calls, so
// frames left over from attaching stay out of the comparison.
class PloverboxCommandsTest : public PloverboxFixture {};

// A step in 0..8 yields two frames, the 9C one first: step 2 gives 0A 9C DC, then 0A 01 02. Steps
// -1 and 9 send neither, and nor does a valid step in stereo line input mode, as the row {4, true}
// shows.
TEST_F(PloverboxCommandsTest, SecondGenerationGainTable) {
    auto e = attach("MW5806");
    struct Case {
        int step;
        bool stereo;
        const char* frames;
    } cases[] = {
        {0, false, "0A 9C D2, 0A 01 07"},
        {2, false, "0A 9C DC, 0A 01 02"},
        {4, false, "0A 9C E6, 0A 01 04"},
        {7, false, "0A 9C E6, 0A 01 00"},
        {8, false, "0A 9C D2, 0A 01 00"},
        {9, false, ""},
        {-1, false, ""},
        {4, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        stereoLineInputMode = c.stereo;
        EXPECT_EQ(framesOf(*e, [&] { Ploverbox::setMicHardwareGain(c.step); }), c.frames);
    }
    // A stored step out of the table reaches neither table through setMicGain.
    stereoLineInputMode = 0;
    // setMicGain takes a range, not a step: range 2 looks up the step stored in
    // interfaceMicGainHigh. Here that is 12, so nothing may be queued.
    interfaceMicGainHigh = 12;
    EXPECT_EQ(framesOf(*e, [] { Ploverbox::setMicGain(2); }), "");
    EXPECT_TRUE(log.contains("outside 0..8"));
}

// Phantom power shows in the last byte of the 0A 10 frame: BA with it off, BE with it on, a
// difference of 04.
TEST_F(PloverboxCommandsTest, CurrentStateBytes) {
    auto setLive = [](int micRange) {
        currentMicRange = micRange;
        interfaceMicGainHigh = 4;
        currentLineRange = 0;
        genOutputMode = OutputModeBalanced;
        volumeControlOn = 1;
        stereoLineInputMode = 0;
        interfaceInputRoute = 0;
        phantomPowerOn = 0;
    };
    {
        auto e = attach("MW5806");
        setLive(2);
        EXPECT_EQ(framesOf(*e, [] { Ploverbox::setCurrentPloverboxState(); }), "0A 09 6C, 0A 10 BA");
        phantomPowerOn = 1;
        EXPECT_EQ(framesOf(*e, [] { Ploverbox::setCurrentPloverboxState(); }), "0A 09 6C, 0A 10 BE");
        // A stored step outside the table: the state byte, and no configuration byte.
        interfaceMicGainHigh = 9;
        EXPECT_EQ(framesOf(*e, [] { Ploverbox::setCurrentPloverboxState(); }), "0A 09 6C");
    }
    // Running the fixture's steps by hand swaps in a new driver and resets the globals, which is
    // why setLive has to run again. GoogleTest's closing TearDown then pairs with this second
    // SetUp.
    TearDown();
    SetUp();
    auto e = attach("MW5802");
    setLive(0);
    EXPECT_EQ(framesOf(*e, [] { Ploverbox::setCurrentPloverboxState(); }), "0A 09 6D");
}

TEST_F(PloverboxCommandsTest, InitializeInterfaceIsPacedOnePerTick) {
    auto e = attach("MW5806");
    drain();
    e->clearFrames();
    phantomPowerOn = 1;
    genLevelL = 0.2;
    Ploverbox::initializeInterface();
    EXPECT_DOUBLE_EQ(genLevelL, 1.0);
    EXPECT_DOUBLE_EQ(genLevelR, 1.0);
    size_t seen = 0;
    // Five ticks for three commands: the bound lets a tick pass empty but fails on two frames at
    // once, and the comparison after the loop proves that the three did arrive in order.
    for (int tick = 0; tick < 5; ++tick) {
        clock.advance(Ploverbox::kCommandInterval);
        EXPECT_LE(e->frames().size(), seen + 1) << "more than one command in one tick";
        seen = e->frames().size();
    }
    EXPECT_EQ(hexFrames(e->frames()), "0A 09 61, 0A 10 AF, 0A 12 01");
}

TEST_F(PloverboxCommandsTest, TrickledAndRefusedWritesStillDeliverEveryFrameInOrder) {
    auto e = attach("MW5806");
    phantomPowerOn = 1;
    drain();
    e->clearFrames();
    // With one byte taken per write, a frame needs three writes. The driver has to keep the unsent
    // rest and finish it before the next frame starts, or the frames would mix.
    e->setBytesPerWrite(1);
    Ploverbox::initializeInterface();
    Ploverbox::setLineInputGain(2);
    drain();
    EXPECT_EQ(hexFrames(e->frames()), "0A 09 61, 0A 10 AF, 0A 12 01, 0A 02 02");

    e->clearFrames();
    // setLineInputGain(2) changed the stored range; putting back 1 makes the state byte 61 again.
    currentLineRange = 1;
    e->setBytesPerWrite(0);
    e->setWritesRefused(true);
    Ploverbox::initializeInterface();
    // Ten ticks pass with the stream taking nothing. The frames must not be given up: the same
    // three follow once writes are accepted.
    clock.advance(10 * Ploverbox::kCommandInterval);
    EXPECT_TRUE(e->frames().empty());
    e->setWritesRefused(false);
    drain();
    EXPECT_EQ(hexFrames(e->frames()), "0A 09 61, 0A 10 AF, 0A 12 01");
}

// A factor travels as a signed byte in tenths, rounded half away from zero and limited to
// -125..125. So 0.25 becomes 2.5 and then 03, -0.25 becomes FD (-3), and 13.0 is 130, cut to 7D
// (125). Infinity ends at the limit too, while a NaN drops its own frame and the other factor is
// still sent.
TEST_F(PloverboxCommandsTest, FactorRounding) {
    auto e = attach("MW5814");
    const double nan = std::nan("");
    struct Case {
        double low, high;
        const char* frames;
    } cases[] = {
        {13.0, -0.04, "0A 40 7D, 0A 60 00"},       {-12.55, 0.25, "0A 40 83, 0A 60 03"},
        {-0.25, 1e10, "0A 40 FD, 0A 60 7D"},       {nan, 1.0, "0A 60 0A"},
        {-1e300, -HUGE_VAL, "0A 40 83, 0A 60 83"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(framesOf(*e, [&] { Ploverbox::setCorvaleCalFactorsWithLow(c.low, c.high); }), c.frames);
    }
    // The emulator keeps them and answers the request with them.
    EXPECT_EQ(e->state().storedLow, -125);
}

// Adds a calibration store with a current profile, so that a factor reply has something to change.
// The fixture owns the store; calibrationsStore is the global pointer to it.
class FactorReplyTest : public PloverboxCommandsTest {
protected:
    // The base step comes first because it resets shared state, and the route is set before the
    // store restores the profile for the current route.
    void SetUp() override {
        PloverboxCommandsTest::SetUp();
        CalibrationHooks::shared().route = [] {
            RouteDescription r;
            r.portTypeHasBeenSet = true;
            r.inputPortName = r.routeNameString = "Built-In Microphone";
            r.inputCount = 1;
            return r;
        };
        store = Calibrations::initWithFile();
        store->restoreCalibrationsForCurrentRoute();
        calibrationsStore = store.get();
    }
    // The global pointer is cleared before the store is destroyed so that it never dangles, and
    // the route hook is emptied so that later tests do not inherit it.
    void TearDown() override {
        calibrationsStore = nullptr;
        store.reset();
        CalibrationHooks::shared().route = {};
        PloverboxCommandsTest::TearDown();
    }
    std::unique_ptr<Calibrations> store;
};

// A reply is a tag byte, then the low and high factor in signed tenths: B5 0F F6 reads as 15 and
// -10, so 1.5 and -1.0. Advancing by 0.0 runs work already due without moving time, so the reply
// is read while the scheduled request is still to come.
TEST_F(FactorReplyTest, OnlyARequestedReplySetsTheCurrentProfile) {
    ASSERT_NE(store->currentCalibration(), nullptr);
    auto e = attach("MW5816");
    const float before = store->currentCalibration()->lowCal;
    // Unasked: a peer cannot rewrite the trims.
    e->sendRaw(QByteArray::fromHex("B50FF6"));
    clock.advance(0.0);
    EXPECT_FLOAT_EQ(store->currentCalibration()->lowCal, before);
    EXPECT_EQ(factorNotices, 0);

    Ploverbox::doRequestCorvaleCal();
    e->sendRaw(QByteArray::fromHex("B50FF6"));
    clock.advance(0.0);
    EXPECT_FLOAT_EQ(store->currentCalibration()->lowCal, 1.5f);
    EXPECT_FLOAT_EQ(store->currentCalibration()->highCal, -1.0f);
    EXPECT_DOUBLE_EQ(extMicCalibration, 1.5);
    EXPECT_DOUBLE_EQ(extMicHighCalibration, -1.0);
    EXPECT_EQ(factorNotices, 1);
    // One request, one answer.
    e->sendRaw(QByteArray::fromHex("B5FFFF"));
    clock.advance(0.0);
    EXPECT_FLOAT_EQ(store->currentCalibration()->lowCal, 1.5f);

    // The scheduled request: the emulator answers with its stored factors (it saw ours too).
    e->setStoredFactors(-20, 7);
    // This passes the scheduled request, about 2 s after opening. The count of 2 is the explicit
    // request plus that one.
    clock.advance(2.2);
    EXPECT_EQ(e->state().factorRequests, 2);
    EXPECT_FLOAT_EQ(store->currentCalibration()->lowCal, -2.0f);
    EXPECT_FLOAT_EQ(store->currentCalibration()->highCal, 0.7f);
}

// A lone reply directly behind a skipped byte is dropped, while in a run of three the last is
// taken: A2 05 06 gives 0.5 and 0.6, with one notice for the whole run.
TEST_F(FactorReplyTest, OnlyAWholeFrameCounts) {
    struct Case {
        const char* name;
        int stray;  // -1: none
        const char* replies;
        int notices;
        float low, high;
    } cases[] = {
        // Skipped byte: the replies after it are found again, the last whole one wins.
        {"stray byte before three replies", 0x42, "A00102 A10304 A20506", 1, 0.5f, 0.6f},
        // A tag-valued byte shifts the reply: what it makes is not a whole frame.
        {"tag-valued stray byte", 0xB4, "B50FF6", 0, 7.0f, 7.0f},
        {"reply right after a skipped byte", 0x42, "B50FF6", 0, 7.0f, 7.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // 7.0 matches no reply in the table, so finding it afterwards proves the profile was left
        // alone.
        store->currentCalibration()->lowCal = store->currentCalibration()->highCal = 7.0f;
        auto e = attach("MW5824");
        Ploverbox::doRequestCorvaleCal();
        // Merging holds the bytes back until flushReplies, so the stray byte and the replies
        // arrive together.
        e->setMergeReplies(true);
        if (c.stray >= 0) e->injectStrayByte(uint8_t(c.stray));
        for (const QString& r : QString(c.replies).split(' ')) e->sendRaw(QByteArray::fromHex(r.toLatin1()));
        e->flushReplies();
        clock.advance(0.0);
        EXPECT_EQ(factorNotices, c.notices);
        EXPECT_FLOAT_EQ(store->currentCalibration()->lowCal, c.low);
        EXPECT_FLOAT_EQ(store->currentCalibration()->highCal, c.high);
    }
}

TEST_F(FactorReplyTest, AFloodOfRepliesIsAbsorbed) {
    auto e = attach("MW5824");
    Ploverbox::doRequestCorvaleCal();
    e->setMergeReplies(true);
    for (int i = 0; i < 20000; ++i) e->sendRaw(QByteArray::fromHex("A00A14"));
    e->flushReplies();
    log.clear();
    // Many zero-length advances give the reader enough turns for 60000 bytes, while time stays
    // short of the scheduled request, which could permit a second activation.
    for (int i = 0; i < 400; ++i) clock.advance(0.0);
    // One activation for the one request; the rest is read and dropped with few log lines.
    EXPECT_EQ(factorNotices, 1);
    EXPECT_FLOAT_EQ(store->currentCalibration()->lowCal, 1.0f);
    EXPECT_LE(log.count("factor reply"), 5);
    EXPECT_EQ(log.count(">Activating"), 1);
}

// Two bytes arrive first and the third 0.5 s later. At 0.3 s the incomplete reply must be kept
// without a notice; at 0.8 s the last byte, 20, completes it as a high factor of 2.0.
TEST_F(FactorReplyTest, ReplySplitOverTwoEventsIsReadOnTheSecond) {
    auto e = attach("MW5840");
    e->setStoredFactors(10, 20);
    e->setReplySplit(2, 0.5);
    Ploverbox::doRequestCorvaleCal();
    clock.advance(0.3);
    EXPECT_EQ(factorNotices, 0);
    clock.advance(0.5);
    EXPECT_EQ(factorNotices, 1);
    EXPECT_FLOAT_EQ(store->currentCalibration()->highCal, 2.0f);
}

// The profile needs a real microphone session, not just the flag. In the interface session the
// reply still reaches extMicCalibration, but the profile keeps its 4.0.
TEST_F(FactorReplyTest, NoProfileIsTouchedWithoutAMicrophoneSession) {
    store->currentCalibration()->lowCal = 4.0f;
    // The wireless link can lend the microphone flag to an interface session.
    auto e = attach("MW5806");
    testMicAccessoryPresent = 1;
    Ploverbox::doRequestCorvaleCal();
    e->sendRaw(QByteArray::fromHex("B50FF6"));
    clock.advance(0.0);
    EXPECT_FLOAT_EQ(store->currentCalibration()->lowCal, 4.0f);
    EXPECT_DOUBLE_EQ(extMicCalibration, 1.5);
    testMicAccessoryPresent = 0;

    // A microphone session without a current profile.
    TearDown();
    SetUp();
    // With no store to write to, the reply must still be read and announced.
    calibrationsStore = nullptr;
    auto mic = attach("MW5814");
    Ploverbox::doRequestCorvaleCal();
    mic->sendRaw(QByteArray::fromHex("B50FF6"));
    clock.advance(0.0);
    EXPECT_EQ(factorNotices, 1);
}

// 3.1 s covers one battery period of 3 s plus the delayed reply. In the microphone session the
// same kind of reply, 00 13 99, is ignored and the level stays at -1.
TEST_F(PloverboxCommandsTest, BatteryReplyIsReadOnlyWithoutAMicrophone) {
    auto e = attach("MW5806");
    e->setBatteryLevel(151);
    e->setReplyDelay(0.02);
    clock.advance(3.1);
    EXPECT_EQ(e->state().batteryRequests, 1);
    EXPECT_EQ(accessoryBatteryLevel, 151);

    TearDown();
    SetUp();
    auto mic = attach("MW5814");
    mic->sendRaw(QByteArray::fromHex("001399"));
    clock.advance(0.0);
    EXPECT_EQ(accessoryBatteryLevel, -1);
}

TEST_F(PloverboxCommandsTest, InterfaceOperations) {
    auto e = attach("MW5806");
    // A battery request falling due while framesOf drains would land among the compared frames.
    driver->batteryTimer.stop();
    // The rows share one session and run in order, so later ones build on earlier ones: line gain
    // 0 adds 0A 9C FF because the row before it switched the left input to line. Line gain 5 is
    // limited to 2.
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* frames;
    } cases[] = {
        {"line gain 5", [] { Ploverbox::setLineInputGain(5); }, "0A 02 02"},
        {"left input line", [] { Ploverbox::configureLeftInput(true); }, "0A 9C D2, 0A 07 01"},
        {"line low in line mode", [] { Ploverbox::setLineInputGain(0); }, "0A 02 00, 0A 9C FF"},
        {"left input mic",
         [] {
             // Range 0 reads interfaceMicGainLow, so step 2 sends the same pair as in the gain
             // table, ahead of the input switch.
             currentMicRange = 0;
             interfaceMicGainLow = 2;
             Ploverbox::configureLeftInput(false);
         },
         "0A 9C DC, 0A 01 02, 0A 07 00"},
        {"output", [] { Ploverbox::setOutputStereoMode(OutputModeBalanced); }, "0A 03 01"},
        {"route", [] { Ploverbox::setInputRoute(3); }, "0A 04 01"},
        {"volume",
         [] {
             Ploverbox::enableVolumeControl(true);
             Ploverbox::enableVolumeControl(false);
         },
         "0A 06 11, 0A 06 20"},
        {"mute", [] { Ploverbox::muteAnalogOutputs(); }, "0A 06 40"},
        {"level control",
         [] {
             Ploverbox::configurePbx2LevelControl(2);
             Ploverbox::configurePbx2LevelControl(3);
         },
         "0A 06 02"},
        {"phantom",
         [] {
             Ploverbox::setPhantomState(true, 1);
             Ploverbox::setPhantomState(true, 0);
         },
         "0A 11 01"},
        {"keep audio on", [] { Ploverbox::doKeepAudioOn(); }, "0A 14 01"},
        {"codec, dit, custom",
         [] {
             // For the first two calls the second argument goes into the code byte: register 33
             // gives E1 with the value 9 behind it. The custom command needs two frames, register
             // first.
             Ploverbox::sendCodecCommand(7, 3);
             Ploverbox::sendDitCommand(9, 33);
             Ploverbox::sendCustomCommandRegister(5, 6);
         },
         "0A 86 07, 0A E1 09, 0A 17 05, 0A 18 06"},
        {"save",
         [] {
             Ploverbox::savePloverboxState(0x2A);
             Ploverbox::forceSaveState();
         },
         "0A 08 2A, 0A 08 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(framesOf(*e, c.call), c.frames) << c.what;
    EXPECT_EQ(currentLineRange, 0);
    EXPECT_EQ(genOutputMode, OutputModeBalanced);
    // The driver remembers the route as asked for, 3, although the frame and the emulator carry 1.
    EXPECT_EQ(interfaceInputRoute, 3);
    EXPECT_EQ(phantomPowerOn, 1);
    // The emulator keeps what a real interface would.
    EXPECT_EQ(e->state().live.inputRoute, 1);
    EXPECT_EQ(e->state().live.levelControl, 2);
    EXPECT_EQ(e->state().live.dit[33], 9);
    EXPECT_EQ(e->state().live.custom.at(5), 6);
}

// None of the interface codes for line gain, output, route, volume, left input, phantom or state
// (02, 03, 04, 06, 07, 11, 09) may reach a microphone. Ten calls leave three frames.
TEST_F(PloverboxCommandsTest, MicrophoneTypesTakeOnlyTheirCommands) {
    auto e = attach("MW5828");
    interfaceMicGainLow = 1;
    const std::string frames = framesOf(*e, [] {
        Ploverbox::setLineInputGain(2);
        Ploverbox::setOutputStereoMode(3);
        Ploverbox::setInputRoute(1);
        Ploverbox::enableVolumeControl(true);
        Ploverbox::configureLeftInput(true);
        Ploverbox::setPhantomState(true, 0);
        Ploverbox::setDigitalOutEnable(true);
        Ploverbox::setCurrentPloverboxState();
        Ploverbox::closeInterface();
        Ploverbox::initializeInterface();  // setupCorvale
    });
    EXPECT_EQ(frames, "0A 14 00, 0A 01 02, 0A 14 01");
    EXPECT_EQ(driver->brevanePowerLevel, 1);
}

// The standalone settings are folded into the one saved byte, 21 here. Volume control also differs
// by generation: enabling it sends 06 01 here and 06 11 on the second generation.
TEST_F(PloverboxCommandsTest, FirstGenerationCloseInterfaceSendsOnlyTheSaveState) {
    auto e = attach("MW5802");
    standaloneVolumeSwitch = 1;
    standaloneStereoInput = 1;
    standaloneLineRange = 1;
    EXPECT_EQ(framesOf(*e, [] { Ploverbox::closeInterface(); }), "0A 08 21");
    EXPECT_EQ(e->state().standalone.stateByte, 0x21);
    EXPECT_EQ(framesOf(*e, [] { Ploverbox::enableVolumeControl(true); }), "0A 06 01");
}

TEST_F(PloverboxCommandsTest, NothingIsQueuedWithoutAnAccessory) {
    Ploverbox::initializeInterface();
    Ploverbox::savePloverboxState(1);
    EXPECT_EQ(Ploverbox::qSize(), 0);
    // The interface flag alone would suggest an accessory is there; ignoring the hardware has to
    // win over it.
    ignoreAccessoryHardware = 1;
    interfaceAccessoryPresent = 1;
    Ploverbox::savePloverboxState(1);
    EXPECT_EQ(Ploverbox::qSize(), 0);
}
