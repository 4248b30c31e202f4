// The root meter stores its reading from the wrench menu's save/recall screen and shows it again
// on a recall.
#include <QRegularExpression>
#include <QTest>

#include "MeterFixture.h"
#include "platform/ui/Alert.h"
#include "platform/files/DataFolder.h"
#include "platform/desktop/LocationManager.h"
#include "storage/screens/SaveRecallViewController.h"

TEST_F(MeterFixture, TheWrenchMenusSaveRecallStoresAndRecallsTheReading) {
    platform::LocationManager::setSource([](platform::LocationManager& m) { m.deliver({{47.25, 8.5, {}}}); });
    SplMeterViewController* m = show(1024, 768);
    run(1.0);  // a reading to store
    m->infoButtonPressed();
    ASSERT_TRUE(alerts.last());
    ASSERT_TRUE(alerts.last()->tap("Save / Recall"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sharedSaveRecallController && sharedSaveRecallController->presentingViewController() == m; }, 3000));
    SaveRecallViewController* sr = sharedSaveRecallController;
    EXPECT_EQ(currentFileType.load(), 7);
    sr->handleNewFileName("Hall", true);
    ASSERT_TRUE(alerts.last()->tap("Store File"));
    run(0.5);  // the store's short delay runs on the fixture's clock
    const QString header = platform::documentsDir() + "/SPL/Hall.hdr";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(header) && sr->fileInfoArray.size() == 1; }, 5000));
    EXPECT_TRUE(QFile::exists(platform::documentsDir() + "/public/SPL/Hall.txt"));
    double lat = 0, lon = 0;
    sr->delegate->readGraphHeaderFromFileGotLocation(&lat, &lon);
    EXPECT_DOUBLE_EQ(lat, 47.25);
    EXPECT_DOUBLE_EQ(lon, 8.5);

    sr->tableDidSelectRow(0);
    sr->doRecallGraph();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.countTitled("Hall") == 1; }, 3000));
    EXPECT_TRUE(alerts.last()->message.contains(QRegularExpression("^-?\\d+\\.\\d dBA Slow\n")))
        << alerts.last()->message.toStdString();
    EXPECT_TRUE(alerts.last()->message.contains("47.25000, 8.50000"));
    EXPECT_FALSE(sr->presentingViewController()) << "the recall closes the screen";
    sr->resetForTesting();
    platform::LocationManager::setSource({});
}
