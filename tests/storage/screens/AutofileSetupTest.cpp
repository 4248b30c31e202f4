// Automatic names by scheme, the per-type counters, the set-up screen and the base-name list.
#include <QFile>
#include <QLineEdit>

#include "SaveRecallTestSupport.h"
#include "storage/screens/AutofileSetup.h"
#include "storage/screens/AutosaveNamesVC.h"

// Checks how an automatic file name is built from a scheme, a base name and a counter, and how the
// screens that edit those settings store them. The settings live in the standard defaults, with
// the counter and its width under keys that end in the type's token, here FFT. The set-up screen
// writes these keys and the name builder reads them. The base-name list is kept in a text file and
// passes a chosen name to the set-up screen, which stores it as the default.
TEST_F(SaveRecallTest, AutomaticNamesFollowTheSchemeAndAdvanceItsCounter) {
    FakeWallClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    auto& d = platform::Defaults::standard();
    struct Case {
        int scheme;
        const char* base;  // "defaultNewFileName"; nullptr: not stored
        int width;         // stored width (0: none)
        int stored;        // stored next number (-1: none)
        const char* name;
        int next;  // stored number afterwards (-1: unchanged)
    } cases[] = {
        {0, "Room A", 3, 7, "Room A-007", 8},          {0, "Room A", 3, 0, "Room A-001", 2},
        {1, nullptr, 2, 12, "20240305-FFT-12", 13},    {1, nullptr, 2, 123, "20240305-FFT-123", 124},
        {2, nullptr, 2, 5, "20240305-140709-FFT", -1}, {3, nullptr, 2, 5, "tempNew", -1},
        {0, "", 0, -1, "New Data File-01", 2},
    };
    setUpType(0);
    // With width 3 and stored number 7 the name ends in 007 and 8 is stored. A stored 0 counts as
    // 1, so 2 follows. The width is a minimum: 123 at width 2 keeps its three digits. With neither
    // stored, the suffix is 01.
    for (const Case& c : cases) {
        // Clears the counter and width left by the previous case, as a case with 0 or -1 does not
        // write them itself.
        d.removeObjectForKey("autoSequence-FFT");
        d.removeObjectForKey("autosaveSuffixSizeKeyFFT");
        // A null base leaves the previous case's name in the defaults; schemes 1 to 3 do not put
        // it in their names.
        if (c.base) d.setString("defaultNewFileName", c.base);
        if (c.width) d.setInteger("autosaveSuffixSizeKeyFFT", c.width);
        if (c.stored >= 0) d.setInteger("autoSequence-FFT", c.stored);
        sr->autofileType = c.scheme;
        sr->createAutoSaveNameWithAlert(false);
        EXPECT_EQ(sr->currentFileName, c.name) << c.name;
        EXPECT_EQ(sr->descriptionField->text(), c.name);
        // Schemes 2 and 3 use no counter, so the stored 5 must still be 5 afterwards.
        const long long expected = c.next >= 0 ? c.next : c.stored;
        EXPECT_EQ(d.integerForKey("autoSequence-FFT"), expected) << c.name;
    }
    EXPECT_TRUE(alerts.alerts.empty());
    sr->createAutoSaveNameWithAlert(true);
    EXPECT_EQ(alerts.alerts.size(), 1u) << "the automatic-name button asks what to do with the name";
}

TEST_F(SaveRecallTest, TheSetUpScreenStoresWhatTheUserChooses) {
    setUpType(0);
    AutofileSetup setup("FFT");
    setup.loadViewIfNeeded();
    setup.schemeChanged(1);
    EXPECT_EQ(platform::Defaults::standard().integerForKey("autofileType"), 1);
    // The choice also reaches the open save screen, not just the defaults.
    EXPECT_EQ(sr->autofileType, 1);
    // isVisibleTo asks whether the field would show if the screen did; the set-up screen itself is
    // not shown in this test.
    EXPECT_FALSE(setup.defaultFileNameField->isVisibleTo(&setup));
    // The argument is a position in the choice of lengths, not a length: position 2 gives four
    // digits.
    setup.suffixLenChanged(2);
    EXPECT_EQ(AutofileSetup::sequenceLengthForFileToken("FFT"), 4);
    // Numbers below 1 are raised to 1, and 42 is stored as typed.
    for (const auto& [typed, stored] : std::vector<std::pair<QString, int>>{{"0", 1}, {"-4", 1}, {"42", 42}}) {
        setup.sequenceField->setText(typed);
        setup.processTextField(setup.sequenceField);
        EXPECT_EQ(AutofileSetup::sequenceNumberForType("FFT"), stored) << typed.toStdString();
    }
    // Rewrites the field from the stored values: 42 at four digits becomes 0042.
    setup.updateFields();
    EXPECT_EQ(setup.sequenceField->text(), "0042");
    setup.defaultFileNameField->setText("Stage");
    setup.processTextField(setup.defaultFileNameField);
    EXPECT_EQ(platform::Defaults::standard().stringForKey("defaultNewFileName"), "Stage");
    setup.loadAutosaveName("Foyer");
    EXPECT_EQ(setup.defaultFileNameField->text(), "Foyer");
    EXPECT_EQ(platform::Defaults::standard().stringForKey("defaultNewFileName"), "Foyer");
}

TEST_F(SaveRecallTest, TheBaseNameListLoadsEditsAndStoresOnlyAfterAGoodLoad) {
    const QString path = AutosaveNames::pathForNamesFile();
    // Splits at the carriage return and at the line feed separately, so a Windows line end yields
    // an empty name in between.
    EXPECT_EQ(AutosaveNames::splitNames("a\r\nb"), (QStringList{"a", "", "b"}));

    {  // first use: no file, then Add and Done creates it
        // The first four blocks share one names file, each starting from what the block before
        // left there, so their order matters.
        AutosaveNamesVC vc;
        vc.loadViewIfNeeded();
        EXPECT_TRUE(vc.loaded());
        vc.addName("Hall");
        vc.addName("Stage");
        vc.donePressed();
        EXPECT_EQ(readFile(path), "Hall\nStage");
    }
    {  // Select hands the checked name over
        AutofileSetup setup("FFT");
        setup.loadViewIfNeeded();
        AutosaveNamesVC vc;
        vc.afSetup = &setup;
        vc.loadViewIfNeeded();
        ASSERT_EQ(vc.names.namesArray, (QStringList{"Hall", "Stage"}));
        vc.didSelectRow(1);
        vc.selectPressed();
        EXPECT_EQ(setup.defFileName, "Stage");
        EXPECT_EQ(platform::Defaults::standard().stringForKey("defaultNewFileName"), "Stage");
    }
    {  // a deleted name is gone after Done
        AutosaveNamesVC vc;
        vc.loadViewIfNeeded();
        vc.deleteRow(0);
        vc.donePressed();
        EXPECT_EQ(readFile(path), "Stage");
    }
    {  // a file that is not UTF-8 stays as it is
        // The length is given as 7, five bytes of text and two that cannot occur in UTF-8.
        writeFile(path, QByteArray("Hall\n\xff\xfe", 7));
        AutosaveNamesVC vc;
        vc.loadViewIfNeeded();
        EXPECT_FALSE(vc.loaded());
        vc.addName("New");
        // Done after a failed load must not write; otherwise the list holding just "New" would
        // replace the user's file.
        vc.donePressed();
        EXPECT_EQ(readFile(path), QByteArray("Hall\n\xff\xfe", 7));
    }
    {  // Select with an empty list does nothing
        AutosaveNamesVC vc;
        vc.names.namesArray.clear();
        // Row 0 is marked as chosen although the list has no row 0, so Select has to check the
        // range before it reads a name.
        vc.selectedRow = 0;
        vc.selectPressed();
        EXPECT_EQ(vc.modified, 0);
    }
}
