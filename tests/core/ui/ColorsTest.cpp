// The palette: defaults and their inverses, index wrapping, the stored copy and its strict
// reading, and the fixed colours of both looks.
#include <cmath>

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "core/ui/Colors.h"
#include "core/hub/SharedState.h"
#include "platform/Defaults.h"

namespace {

using C = ColorValue;

// Exercises a palette that exists twice, as lists in memory and as a stored copy in the settings,
// along with the inverted twin of each colour. Reading a colour fills the lists on first use;
// replaceColorAtIndex changes memory, storeColors writes the stored copy and retrieveColors reads
// it back. Which twin is returned depends on the invert switch and on highContrastMode, both
// shared by the process, so the fixture resets before and after a test. Colours are compared by
// form and then by channel within 1e-9.
void expectNear(const C& got, const C& want) {
    EXPECT_EQ(int(got.form), int(want.form));
    EXPECT_NEAR(got.r(), want.r(), 1e-9);
    EXPECT_NEAR(got.g(), want.g(), 1e-9);
    EXPECT_NEAR(got.b(), want.b(), 1e-9);
    EXPECT_NEAR(got.alpha, want.alpha, 1e-9);
}

class ColorsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Drops the lists in memory and the look, so the next access is a first use again.
    static void reset() {
        Colors::resetForTesting();
        highContrastMode = 0;
    }
    static platform::Defaults& store() { return platform::Defaults::standard(); }
    TempDataDir dir;
};

TEST_F(ColorsTest, DefaultsAndIndexWrapping) {
    EXPECT_EQ(Colors::numColors(), 21);
    expectNear(Colors::colorForIndex(0), C::rgb255(88, 88, 245));
    expectNear(Colors::colorForIndex(14), C::blackColor());
    // Indices from 21 to 41 run through the same 21 colours a second time: 21 is 0 and 41 is 20.
    expectNear(Colors::colorForIndex(21), Colors::colorForIndex(0));
    expectNear(Colors::colorForIndex(41), Colors::colorForIndex(20));
    // Outside 0..2n-1: a defined colour, never a read out of range.
    expectNear(Colors::colorForIndex(-1), Colors::colorForIndex(20));
    expectNear(Colors::colorForIndex(42), Colors::colorForIndex(0));
    // Negative indices wrap upwards: -22 + 42 = 20.
    expectNear(Colors::rawColorForIndex(-22), Colors::rawColorForIndex(20));
    // The first use stored the defaults, as none were saved.
    EXPECT_TRUE(store().hasStoredValue(Colors::kStoreKey));
}

TEST_F(ColorsTest, InvertedTwins) {
    Colors::setColorInvertForContrastMode(true);
    // Some twins are chosen by hand and are not the arithmetic inverse, which here would be (167,
    // 167, 10). In the same way 14, black, becomes blue instead of white.
    expectNear(Colors::colorForIndex(0), C::whiteColor());
    expectNear(Colors::colorForIndex(2), C::yellowColor());
    expectNear(Colors::colorForIndex(1), C::rgb(253 / 255.0, 74 / 255.0, 226 / 255.0));
    expectNear(Colors::colorForIndex(14), C::blueColor());
    expectNear(Colors::colorForIndex(15), C::darkGrayColor());
    expectNear(Colors::colorForIndex(5), C::rgb(0, 1, 1));
    expectNear(Colors::colorForIndex(17), C::rgb(0, 0.5, 1));
    highContrastMode = 1;  // the light look draws the plain palette
    expectNear(Colors::colorForIndex(0), C::rgb255(88, 88, 245));
    expectNear(Colors::colorForIndex(14), C::blackColor());
}

TEST_F(ColorsTest, ReplaceOnlyInRange) {
    // Writing does not wrap as reading does: 21 would read colour 0, but a replacement there is
    // dropped. The loop checks that the whole palette is still the default.
    Colors::replaceColorAtIndex(21, C::redColor());
    Colors::replaceColorAtIndex(-1, C::redColor());
    for (int i = 0; i < 21; ++i) expectNear(Colors::rawColorForIndex(i), Colors::defaultPalette()[size_t(i)]);
    Colors::replaceColorAtIndex(3, C::rgb(0.2, 0.4, 0.6));
    Colors::setColorInvertForContrastMode(true);
    // Replacing a colour renews its twin as well: 1 - 0.2, 1 - 0.4 and 1 - 0.6. The switch was
    // turned on after the change, so the twin does not depend on the look at that time.
    expectNear(Colors::colorForIndex(3), C::rgb(0.8, 0.6, 0.4));
}

TEST_F(ColorsTest, SavedPaletteSurvivesANewProcess) {
    Colors::replaceColorAtIndex(3, C::redColor());
    Colors::storeColors();
    // Writes the settings to the file; the reopening below reads that file, so without this step
    // the change might not be in it.
    ASSERT_TRUE(store().synchronize());
    // A new process: the lists are gone and the settings come back from the file.
    Colors::resetForTesting();
    store().open(store().filePath());
    expectNear(Colors::colorForIndex(3), C::redColor());
    std::vector<C> stored;
    // Decodes the stored value directly, so the check does not lean on the list that colorForIndex
    // has just loaded.
    ASSERT_TRUE(Colors::decodeColors(store().objectForKey(Colors::kStoreKey), &stored));
    expectNear(stored[3], C::redColor());
    Colors::setColorInvertForContrastMode(true);
    expectNear(Colors::colorForIndex(3), C::rgb(0, 1, 1));
    // Colour 15 has a hand-picked twin, dark grey, and must keep it after loading although twins
    // of other colours are computed.
    expectNear(Colors::colorForIndex(15), C::darkGrayColor());
}

TEST_F(ColorsTest, RetrievePutsTheStoredPaletteBack) {
    Colors::replaceColorAtIndex(4, C::greenColor());
    Colors::storeColors();
    Colors::replaceColorAtIndex(4, C::blueColor());
    // Changed after the save, and a different index from the saved change, so it shows that
    // retrieving replaces the whole list and not just colour 4.
    Colors::replaceColorAtIndex(15, C::redColor());
    EXPECT_TRUE(Colors::retrieveColors());
    expectNear(Colors::rawColorForIndex(4), C::greenColor());
    expectNear(Colors::rawColorForIndex(15), C::grayColor());
    Colors::setColorInvertForContrastMode(true);
    expectNear(Colors::colorForIndex(15), C::darkGrayColor());
}

TEST_F(ColorsTest, RestoreDefaults) {
    Colors::replaceColorAtIndex(0, C::redColor());
    // Puts red into the stored copy first; otherwise the check of that copy below would pass even
    // if restoring changed memory alone.
    Colors::storeColors();
    Colors::restoreDefaultColors();
    expectNear(Colors::rawColorForIndex(0), C::rgb255(88, 88, 245));
    std::vector<C> stored;
    ASSERT_TRUE(Colors::decodeColors(store().objectForKey(Colors::kStoreKey), &stored));
    ASSERT_EQ(stored.size(), 21u);
    expectNear(stored[0], C::rgb255(88, 88, 245));
}

TEST_F(ColorsTest, BadStoredListsAreRefused) {
    // A marker: the lists below hold the default at index 1, so red still being there proves that
    // nothing was taken from a refused one.
    Colors::replaceColorAtIndex(1, C::redColor());  // the palette in memory
    const QVariant good = Colors::encodeColors(Colors::defaultPalette());
    // Wraps a colour list in an otherwise valid archive, so a refusal can be due to the list
    // alone. QJsonObject values are copies, hence root has to be inserted back after the change.
    auto withColors = [&](const QJsonArray& colors) {
        QJsonObject archive = QJsonObject::fromVariantMap(good.toMap());
        QJsonObject root = archive.value("root").toObject();
        root.insert("colors", colors);
        archive.insert("root", root);
        return archive.toVariantMap();
    };
    QJsonArray all = QJsonObject::fromVariantMap(good.toMap()).value("root").toObject().value("colors").toArray();
    QJsonArray ten;
    // Ten sound colours out of 21: the length by itself must be enough for a refusal.
    for (int i = 0; i < 10; ++i) ten.append(all[i]);
    QJsonArray outOfRange = all;
    QJsonObject bright = all[0].toObject();
    // Just outside the channel range of 0 to 1; it must be refused and not clamped.
    bright.insert("red", 1.5);
    outOfRange[0] = bright;
    QJsonArray unknownForm = all;
    QJsonObject odd = all[0].toObject();
    odd.insert("form", "cmyk");
    unknownForm[0] = odd;
    QJsonArray missing = all;
    QJsonObject partial = all[0].toObject();
    partial.remove("alpha");
    missing[0] = partial;

    const QVariant bad[] = {withColors(ten),     withColors(outOfRange),    withColors(unknownForm),
                            withColors(missing), QVariant("not a palette"), QVariant(42)};
    for (const QVariant& v : bad) {
        store().setObject(Colors::kStoreKey, v);
        EXPECT_FALSE(Colors::retrieveColors());
        // The palette keeps its full length, so a short or broken list has not been loaded in
        // part.
        EXPECT_EQ(Colors::numColors(), 21);
        expectNear(Colors::rawColorForIndex(1), C::redColor());
    }
}

TEST_F(ColorsTest, FirstUseKeepsABadStoredCopy) {
    store().setObject(Colors::kStoreKey, QVariant("not a palette"));
    EXPECT_EQ(Colors::numColors(), 21);
    // The defaults serve in memory, but the unreadable copy is not overwritten by them. A missing
    // copy is treated differently: there the first use stores the defaults.
    EXPECT_EQ(store().objectForKey(Colors::kStoreKey).toString(), "not a palette");
}

TEST_F(ColorsTest, FixedColoursOfBothLooks) {
    expectNear(Colors::currentBkgColor(), C::rgb(0.27, 0.27, 0.27));
    expectNear(Colors::graphBackgroundColor(), C::rgb(0.0765, 0.1461, 0.1559));
    // Written as rgb because expectNear compares the form too, so a colour of equal channels in
    // another form would fail.
    expectNear(Colors::toolbarColor(), C::rgb(0, 0, 0));
    expectNear(Colors::boxBorderColor(), C::rgb255(45, 47, 50));
    // The colours are looked up at the time of the call, so the new look applies without a reset.
    highContrastMode = 1;
    expectNear(Colors::currentBkgColor(), C::whiteColor());
    expectNear(Colors::graphBackgroundColor(), C::whiteColor());
    expectNear(Colors::toolbarColor(), C::rgb(1, 1, 1));
    expectNear(Colors::boxBorderColor(), C::rgb(0.835, 0.843, 0.843));
    expectNear(Colors::sharedInstance().boxBorder, C::rgb(0.835, 0.843, 0.843));
    expectNear(Colors::iOS7ButtonColor(), C::rgb255(29, 135, 224));
    expectNear(Colors::ltColor(), C::rgb255(229, 229, 229));
}

}  // namespace
