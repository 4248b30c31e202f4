#include <gtest/gtest.h>

#include "platform/Alert.h"
#include "platform/ui/Application.h"
#include "platform/files/FileNotice.h"
#include "platform/NotificationCenter.h"

using platform::FileNotice;

// Raised before the window exists (start-up reads files first): kept, shown once the
// application is active, and a repeat of the same notice is never shown again.
TEST(FileNotice, WaitsForTheWindowAndIsToldOnce) {
    FileNotice::resetForTesting();
    FileNotice::tell("Settings Not Read", "kept as X");  // no window, no sink: waits
    platform::RecordingAlertSink alerts;
    EXPECT_TRUE(alerts.alerts.empty());
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActiveNotification);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.last()->title, "Settings Not Read");
    EXPECT_EQ(alerts.last()->message, "kept as X");
    EXPECT_TRUE(alerts.last()->tap(FileNotice::kOkTitle));
    FileNotice::tell("Settings Not Read", "kept as X");
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActiveNotification);
    FileNotice::tell("Settings Not Read", "kept as Y");
    EXPECT_EQ(alerts.alerts.size(), 2u);
    FileNotice::resetForTesting();
}
