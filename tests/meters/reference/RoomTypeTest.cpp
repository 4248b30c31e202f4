// The room-type table, target reverberation times and the chooser.
#include <cmath>

#include <QTableWidget>
#include <gtest/gtest.h>

#include "meters/reference/RoomType.h"
#include "meters/reference/RoomTypePopover.h"

namespace {

// Checks a static table of ten room types, the target reverberation time worked out from a row and
// a volume, and the chooser that reports a picked row. The table is shared by the whole process,
// so each test fills it itself and TearDown empties it; without that, the count of 0 the first
// test starts from would depend on test order.
class RoomTypeTest : public ::testing::Test {
protected:
    void TearDown() override { RoomType::freeRoomTypes(); }
};

TEST_F(RoomTypeTest, Table) {
    EXPECT_EQ(RoomType::nRoomTypes(), 0);
    RoomType::createRoomTypes();
    // A second call must not append: the count stays 10, not 20.
    RoomType::createRoomTypes();
    EXPECT_EQ(RoomType::nRoomTypes(), 10);
    EXPECT_EQ(RoomType::roomTypeAtIndex(0)->descript, "Audiovisual Presentation");
    EXPECT_EQ(RoomType::roomTypeAtIndex(9)->descript, "Recording Studio");
    for (int bad : {10, -1, -100}) EXPECT_EQ(RoomType::roomTypeAtIndex(bad), nullptr) << bad;
    RoomType::freeRoomTypes();
    EXPECT_EQ(RoomType::nRoomTypes(), 0);
    EXPECT_EQ(RoomType::roomTypeAtIndex(0), nullptr);
}

TEST_F(RoomTypeTest, TargetReverberationTime) {
    RoomType::createRoomTypes();
    // The time is a slope times log10 of the volume, plus the row's delta. Here 1.422 less the
    // delta 0.072 leaves 1.35 over three decades, a slope of 0.45.
    EXPECT_NEAR(RoomType::rt60ForVolume(1000.0f, RoomType::roomTypeAtIndex(1).get()), 1.422, 1e-5);
    // At V = 1 every row gives its delta.
    const float deltas[] = {-0.151f, 0.072f, -0.13f, -0.3461f, -0.19f, -0.137f, 0.433f, -0.442f, 0.293f, -0.085f};
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(RoomType::rt60ForVolume(1.0f, RoomType::roomTypeAtIndex(i).get()), deltas[i]) << i;
    EXPECT_NEAR(RoomType::rt60ForVolume(100.0f, RoomType::roomTypeAtIndex(7).get()), 0.304 * 2 - 0.442, 1e-5);
    // Volumes without a usable logarithm give NaN, which needs isnan because NaN compares unequal
    // even to itself.
    for (float v : {0.0f, -5.0f, NAN})
        EXPECT_TRUE(std::isnan(RoomType::rt60ForVolume(v, RoomType::roomTypeAtIndex(0).get()))) << v;
    EXPECT_TRUE(std::isnan(RoomType::rt60ForVolume(10.0f, nullptr)));
}

struct SpyDelegate : RoomTypePopoverVCDelegate {
    const int32_t* watched = nullptr;
    // Neither a row nor the initial choice of -1: a delegate told too early would see -1, one told
    // in order sees 3.
    int32_t seen = -99;
    int calls = 0;
    void dismissThePopover() override {
        seen = *watched;
        ++calls;
    }
};

TEST_F(RoomTypeTest, ChooserStoresTheRowBeforeTellingTheDelegate) {
    RoomType::createRoomTypes();
    int32_t choice = -1;
    RoomTypePopover chooser(RoomType::roomTypeArray(), [&](int32_t row) { choice = row; });
    SpyDelegate spy;
    spy.watched = &choice;
    chooser.setDelegate(&spy);
    chooser.loadViewIfNeeded();
    ASSERT_EQ(chooser.table()->rowCount(), 10);
    EXPECT_EQ(chooser.table()->item(3, 0)->text(), "Music Practice");
    EXPECT_EQ(chooser.titleForRow(10), "out of bounds");
    chooser.didSelectRow(3);
    EXPECT_EQ(spy.calls, 1);
    EXPECT_EQ(spy.seen, 3);
    chooser.didSelectRow(10);  // beyond the list: nothing
    EXPECT_EQ(spy.calls, 1);
    EXPECT_EQ(choice, 3);
}

}  // namespace
