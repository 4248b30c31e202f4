// The range-label texts of the current input and the short frequency texts.
#include <gtest/gtest.h>

#include <memory>

#include <QLabel>

#include "support/files/TempDataDir.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "audio/calibration/Calibrations.h"
#include "core/hub/GeneratorPanel.h"
#include "audio/engine/RemoteAudio.h"
#include "link/StreamComm.h"
#include "platform/Localized.h"

namespace {

// The link's received audio, running as a peer streams.
class RunningFeed : public RemoteAudioFeed {
public:
    // The feed never stops by itself; the fixture ends remote audio by detaching it.
    bool running() const override { return true; }
    int32_t nextSample32() override { return 0; }
    int16_t nextSample16() override { return 0; }
    float calOffsetDb() const override { return 0.0f; }
    void scheduleBufferClean(float) override {}
};

// Builds the expected label by putting the name in place of the localized text's %@ mark. The
// inserted name is not searched again, so a name containing %@ survives.
QString withName(const char* key, const QString& name) {
    return platform::localized(key).replace(QStringLiteral("%@"), name);
}

class InputSourcesTest : public ::testing::Test {
protected:
    // The neutral route: input available and selected, no accessory, no USB, no multiplexer,
    // lowest ranges. Each test then sets just the flags its rule depends on.
    void SetUp() override {
        interfaceAccessoryPresent = 0;
        interface2Present = 0;
        testMicAccessoryPresent = 0;
        precisionAccessoryPresent = 0;
        usbInputActive = 0;
        audioInputAvailable = 1;
        inputDeselected = 0;
        selectedInputIndex = 0;
        stereoLineInputMode = 0;
        currentLineRange = 0;
        currentMicRange = 0;
        // With adjustable gain the microphone's name is shown inside a range text; with 0 it
        // stands alone.
        activeCalGainCanBeChanged = 1;
        activeCalName = QStringLiteral("iPad Mic");
        sharedMuxExists = 0;
        muxEnabled = 0;
        muxRunningForInput = 0;
        muxCurrentChannel = 0;
        streamCommInstance = nullptr;
    }
    // These globals point at members of the fixture, so they are cleared before the members are
    // destroyed.
    void TearDown() override {
        setRemoteAudioFeed(nullptr);
        streamCommInstance = nullptr;
        calibrationsStore = nullptr;
        activeCalName.clear();
    }

    // A store whose current microphone profile has the given input type.
    void setCurrentProfileType(int inputType) {
        // A second call frees the earlier store here, which is why calibrationsStore has to be set
        // again below.
        store_ = std::make_unique<Calibrations>();
        auto cal = std::make_shared<Calibration>();
        cal->inputType = inputType;
        store_->calibs.push_back(cal);
        // One entry that refers to the single profile just added, selected as the current one.
        store_->calIndices = {0};
        store_->currentCalIndex = 0;
        calibrationsStore = store_.get();
    }
    // Sets up both halves: the link carries the peer's microphone name and the feed reports that
    // audio is running. It may be called again with another name, which replaces the link.
    void startRemoteAudio(const QString& peerMic) {
        link_ = std::make_unique<StreamComm>();
        link_->setAudioSetup(0, 0, 0);
        link_->setRemoteAudioRunning(true);
        link_->setRemoteMicName(peerMic);
        streamCommInstance = link_.get();
        setRemoteAudioFeed(&feed_);
    }
    // Only detaches; the link object lives on until the next start or the end of the test.
    void stopRemoteAudio() {
        setRemoteAudioFeed(nullptr);
        streamCommInstance = nullptr;
    }

    // Declared first, so the temporary directory exists before the panel, store and link are built
    // and goes after them.
    TempDataDir dir_;
    GeneratorPanel panel_;
    std::unique_ptr<Calibrations> store_;
    std::unique_ptr<StreamComm> link_;
    RunningFeed feed_;
};

TEST_F(InputSourcesTest, RulesApplyInOrder) {
    // Remote audio wins over any accessory.
    interfaceAccessoryPresent = 1;
    // The accessory flag is still set, so the remote text shows which rule comes first.
    startRemoteAudio(QStringLiteral("Peer Mic"));
    EXPECT_EQ(panel_.inputSourceText(), "Remote: Peer Mic");
    stopRemoteAudio();

    // Deselected comes before missing input.
    interfaceAccessoryPresent = 0;
    // Both conditions hold at once; the empty text shows that deselection wins, and clearing it
    // uncovers the missing input.
    inputDeselected = 1;
    audioInputAvailable = 0;
    EXPECT_EQ(panel_.inputSourceText(), "");
    inputDeselected = 0;
    EXPECT_EQ(panel_.inputSourceText(), "No input");
    EXPECT_EQ(panel_.lineInputSourceText(true), "No input");
}

TEST_F(InputSourcesTest, SecondModelInterface) {
    interfaceAccessoryPresent = 1;
    interface2Present = 1;
    activeCalName = QStringLiteral("Pb2 Line 1");
    // Stereo line mode is enough to choose the line range and the stereo texts; there is no
    // profile store yet.
    stereoLineInputMode = 1;
    currentLineRange = 1;
    EXPECT_EQ(panel_.inputSourceText(), withName("StMidRangeKey", "Pb2 Line 1"));
    currentLineRange = 5;  // any other value is the high range
    EXPECT_EQ(panel_.inputSourceText(), withName("StHighRangeKey", "Pb2 Line 1"));

    stereoLineInputMode = 0;
    // Without stereo mode the type of the current profile decides whether the line range or the
    // microphone range is shown.
    setCurrentProfileType(CalibrationInputLine);
    currentLineRange = 0;
    EXPECT_EQ(panel_.inputSourceText(), withName("LowRangeKey", "Pb2 Line 1"));

    setCurrentProfileType(CalibrationInputMic);
    // The line range is still 0, so a high range text can only come from the microphone range.
    currentMicRange = 2;
    EXPECT_EQ(panel_.inputSourceText(), withName("HighRangeKey", "Pb2 Line 1"));
}

TEST_F(InputSourcesTest, SecondModelWithoutProfilesShowsTheMicrophone) {
    interfaceAccessoryPresent = 1;
    interface2Present = 1;
    activeCalGainCanBeChanged = 0;
    EXPECT_EQ(panel_.inputSourceText(), "iPad Mic");  // no store: input type reads 0
}

TEST_F(InputSourcesTest, FirstModelInterfaceBySelectedInput) {
    interfaceAccessoryPresent = 1;
    activeCalGainCanBeChanged = 0;
    // On the first model the selected input decides, not the profile type: 1 is the microphone and
    // 2 the line input.
    selectedInputIndex = 1;
    EXPECT_EQ(panel_.inputSourceText(), "iPad Mic");
    selectedInputIndex = 2;
    currentLineRange = 0;
    // The line label uses the fixed name Pbx, not the name of the active profile.
    EXPECT_EQ(panel_.inputSourceText(), withName("LowRangeKey", "Pbx"));
    stereoLineInputMode = 1;
    currentLineRange = 1;
    EXPECT_EQ(panel_.inputSourceText(), withName("StMidRangeKey", "Pbx"));
}

TEST_F(InputSourcesTest, MicrophoneNameWithRangeAndMultiplexer) {
    activeCalGainCanBeChanged = 0;
    EXPECT_EQ(panel_.micSourceName(), "iPad Mic");
    activeCalGainCanBeChanged = 1;
    currentMicRange = 0;
    EXPECT_EQ(panel_.inputSourceText(), withName("LowRangeKey", "iPad Mic"));
    currentMicRange = 1;  // any non-zero range is high
    EXPECT_EQ(panel_.inputSourceText(), withName("HighRangeKey", "iPad Mic"));

    sharedMuxExists = 1;
    // Channels count from zero, so channel 2 appears as MUX 3 once the multiplexer runs.
    // muxEnabled stays 0 throughout and does not hold the suffix back.
    muxCurrentChannel = 2;
    EXPECT_EQ(panel_.inputSourceText(), withName("HighRangeKey", "iPad Mic"));  // not running
    muxRunningForInput = 1;
    EXPECT_EQ(panel_.inputSourceText(), withName("HighRangeKey", "iPad Mic") + ": MUX 3");
}

TEST_F(InputSourcesTest, RangeKeysHaveEnglishTexts) {
    for (const char* key :
         {"LowRangeKey", "MidRangeKey", "HighRangeKey", "StLowRangeKey", "StMidRangeKey", "StHighRangeKey"}) {
        const QString text = platform::localized(key);
        // Catches a key that comes back as itself for want of a text.
        EXPECT_NE(text, key);
        // Exactly one mark: with none the name would be lost, and with two it would appear twice.
        EXPECT_EQ(text.count(QStringLiteral("%@")), 1) << key;
    }
}

TEST_F(InputSourcesTest, OutsideNamesAreTextNotFormatsAndAreCapped) {
    // A peer's name with markup and format directives comes through literally.
    startRemoteAudio(QStringLiteral("<b>x</b> %@ %1 %s %n"));
    const QString text = panel_.inputSourceText();
    EXPECT_EQ(text, "Remote: <b>x</b> %@ %1 %s %n");
    QLabel label;
    // By default a QLabel guesses the format and would take the <b> tag as rich text; plain text
    // shows the tags as characters.
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
    EXPECT_EQ(label.text(), text);

    startRemoteAudio(QString(500, QChar('a')) + "\nnext");
    // The cap applies to the name alone; the 8 is the length of "Remote: ".
    EXPECT_EQ(panel_.inputSourceText().size(), 8 + GeneratorPanel::kMaxShownNameLength);
    startRemoteAudio(QStringLiteral("two\nlines"));
    // A line break in the peer's name becomes a space, so the label stays on one line.
    EXPECT_EQ(panel_.inputSourceText(), "Remote: two lines");
    stopRemoteAudio();

    // A profile name in a range key is not re-read as a format either.
    activeCalName = QStringLiteral("%@%@ mic");
    EXPECT_EQ(panel_.micSourceName(), withName("LowRangeKey", "%@%@ mic"));
}

TEST_F(InputSourcesTest, LineInputLabels) {
    EXPECT_EQ(panel_.lineInputSourceText(true), "Left Input");
    EXPECT_EQ(panel_.lineInputSourceText(false), "Right Input");
    usbInputActive = 1;
    EXPECT_EQ(panel_.lineInputSourceText(true), "USB Left Input");
    EXPECT_EQ(panel_.lineInputSourceText(false), "USB Right Input");
    interfaceAccessoryPresent = 1;
    // The interface label comes before the USB one, whose flag is still set, and names no side.
    // Ranges 0 and 1 are low and mid, and 2 and 7 both read as high.
    const struct {
        int range;
        const char* text;
    } cases[] = {
        {0, "Pbx Line Low Range"}, {1, "Pbx Line Mid Range"}, {2, "Pbx Line High Range"}, {7, "Pbx Line High Range"}};
    for (const auto& c : cases) {
        currentLineRange = c.range;
        EXPECT_EQ(panel_.lineInputSourceText(false), c.text) << c.range;
    }
    // Deselection hides the label even with the interface and USB present.
    inputDeselected = 1;
    EXPECT_EQ(panel_.lineInputSourceText(true), "");
}

// Each step adds a flag and leaves the earlier ones set, so every new answer shows that source
// outranking those before it.
TEST_F(InputSourcesTest, CurrentMicTypeByPriority) {
    EXPECT_EQ(panel_.currentMicType(), InputSourceBuiltInMic);
    usbInputActive = 1;
    EXPECT_EQ(panel_.currentMicType(), InputSourceExternal);
    testMicAccessoryPresent = 1;
    EXPECT_EQ(panel_.currentMicType(), InputSourceTestMicAccessory);
    interfaceAccessoryPresent = 1;
    EXPECT_EQ(panel_.currentMicType(), InputSourceInterfaceAccessory);
}

TEST(FreqStringTest, ShortFrequencyTexts) {
    // The texts are rounded: 353 goes down to 350 and 356 up to 360. The k form depends on the
    // frequency before rounding, so 999.4 reads "1000" while 1000 reads " 1k". Short texts are
    // padded to three characters.
    const struct {
        double hz;
        const char* text;
    } cases[] = {
        {351, "350"},    {76.2, " 75"}, {74.2, " 75"},  {75, " 75"},   {20, " 20"},      {353, "350"},   {356, "360"},
        {999.4, "1000"}, {1000, " 1k"}, {1500, "1.5k"}, {2000, " 2k"}, {12500, "12.5k"}, {16000, "16k"},
    };
    for (const auto& c : cases) EXPECT_EQ(GeneratorPanel::freqString(c.hz), c.text) << c.hz;
}

TEST(FreqStringTest, RoundedDownToTheStep) {
    // The frequency is first cut down to a multiple of the step: 359 by 10 gives 350, and 2049 by
    // 50 gives 2000. 88 is already a multiple of 4, so its " 90" comes from rounding after that.
    const struct {
        double hz;
        int step;
        const char* text;
    } cases[] = {
        {359, 10, "350"},    {74.9, 1, " 74"},  {88, 4, " 90"},
        {1550, 100, "1.5k"}, {2049, 50, " 2k"}, {100, 0, "100"},  // a zero step does not divide by zero
    };
    for (const auto& c : cases) EXPECT_EQ(GeneratorPanel::freqStringLog(c.hz, c.step), c.text) << c.hz;
}

TEST(InputSourceHelpersTest, StringAndArrayHelpers) {
    EXPECT_TRUE(GeneratorPanel::isEmpty(" \n\t "));
    EXPECT_FALSE(GeneratorPanel::isEmpty(" a "));
    EXPECT_TRUE(GeneratorPanel::isAllDigits("0123"));
    // An empty string passes, so a caller that needs a number has to check for empty as well.
    EXPECT_TRUE(GeneratorPanel::isAllDigits(""));
    EXPECT_FALSE(GeneratorPanel::isAllDigits("12a"));
    EXPECT_FALSE(GeneratorPanel::isAllDigits("-1"));

    GeneratorPanel panel;
    const QStringList names{"a", "b"};
    EXPECT_EQ(panel.getStringArrayValue(1, names), "b");
    // An index past the end or below zero gives an empty string, not a failure.
    EXPECT_EQ(panel.getStringArrayValue(2, names), "");
    EXPECT_EQ(panel.getStringArrayValue(-1, names), "");
    const QVariantList values{1.5, "2.25", QString("x")};
    EXPECT_DOUBLE_EQ(panel.getDoubleArrayValue(0, values), 1.5);
    // Numbers stored as text are converted.
    EXPECT_DOUBLE_EQ(panel.getDoubleArrayValue(1, values), 2.25);
    EXPECT_DOUBLE_EQ(panel.getDoubleArrayValue(3, values), 0.0);
    EXPECT_TRUE(panel.isInputSourceType(0, 0));
    EXPECT_FALSE(panel.isInputSourceType(0, 1));
    EXPECT_EQ(panel.calIndexForType(1, 3), 3);
    // A negative index comes back as the single value -1.
    EXPECT_EQ(panel.calIndexForType(1, -4), -1);
}

}  // namespace
