// System information: the version texts of the report header, the clock format of a locale,
// free memory when the statistics cannot be read, and the device name shared with calibration.
#include <QFile>
#include <QTime>

#include <gtest/gtest.h>

#include "TempDataDir.h"
#include "core/hub/GeneratorPanel.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Device.h"

namespace {

TEST(SystemInfoTest, VersionAndHeaderTexts) {
    EXPECT_EQ(appVersionText("4.2", "117"), "4.2 (117)");
    struct Row {
        const char* device;
        float battery;
        const char* expected;
    } rows[] = {
        {"lab-pc", -1.0f, "Gen \tv4.2 (117) lab-pc battery -100%"},
        {"lab-pc", 0.5f, "Gen \tv4.2 (117) lab-pc battery  50%"},
        {"lab-pc", 1.0f, "Gen \tv4.2 (117) lab-pc battery 100%"},
        // A name can neither add a column nor split the line, and "%2" is not substituted.
        {"a%2b\tc", -1.0f, "Gen \tv4.2 (117) a%2b c battery -100%"},
        {"x\r\ny", 0.0f, "Gen \tv4.2 (117) x  y battery   0%"},
    };
    for (const Row& r : rows) EXPECT_EQ(appNameAndVersionText("Gen", "4.2 (117)", r.device, r.battery), r.expected);
    EXPECT_EQ(appNameAndVersionText("G\ten", "1", "d", -1.0f), "G en \tv1 d battery -100%");
}

TEST(SystemInfoTest, TheBuildHasAVersion) {
    EXPECT_FALSE(platform::Bundle::shortVersionString().isEmpty());
    EXPECT_EQ(GeneratorPanel::appVersion(),
              platform::Bundle::shortVersionString() + " (" + platform::Bundle::bundleVersion() + ")");
}

TEST(SystemInfoTest, ClockFormatOfTheLocale) {
    const QTime afternoon(15, 30);
    EXPECT_TRUE(localeUses24HourClock(QLocale(QLocale::German, QLocale::Germany), afternoon));
    EXPECT_FALSE(localeUses24HourClock(QLocale(QLocale::English, QLocale::UnitedStates), afternoon));
    // An empty symbol is in every text; it must not make a clock 12-hour.
    EXPECT_TRUE(clockTextIs24Hour("15:30", "", ""));
    EXPECT_FALSE(clockTextIs24Hour("3:30 PM", "", "PM"));
}

TEST(SystemInfoTest, MemoryFiguresReportFailure) {
    TempDataDir dir;
    platform::Device::setMemInfoPath(dir.file("no-such-meminfo"));
    EXPECT_EQ(GeneratorPanel::availableMemory(), -1.0);

    QFile f(dir.file("meminfo"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MemTotal:       16000000 kB\nMemFree:         2048 kB\nMemAvailable:    9000000 kB\n");
    f.close();
    platform::Device::setMemInfoPath(dir.file("meminfo"));
    EXPECT_DOUBLE_EQ(GeneratorPanel::availableMemory(), 2.0);
    platform::Device::setMemInfoPath({});
    EXPECT_GT(GeneratorPanel::availableMemory(), 0.0);
    EXPECT_GT(GeneratorPanel::availableFreeDiskspace(), 0u);
}

TEST(SystemInfoTest, DeviceNameIsFilledOnceAndKept) {
    TempDataDir dir;
    auto& d = platform::Defaults::standard();
    const QString first = platform::Device::userAssignedName();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(d.stringForKey("deviceUserName"), first);
    d.setString("deviceUserName", "bench-7");
    EXPECT_EQ(platform::Device::userAssignedName(), "bench-7");
    EXPECT_TRUE(GeneratorPanel().appNameAndVersion().contains(" bench-7 battery "));
}

}  // namespace
