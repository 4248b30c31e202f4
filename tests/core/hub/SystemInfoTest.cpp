// System information: the version texts of the report header, the clock format of a locale,
// free memory when the statistics cannot be read, and the device name shared with calibration.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "core/hub/GeneratorPanel.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Device.h"
#include "platform/desktop/PhotoLibrary.h"

namespace {

// Checks the information texts first with fixed inputs and then with what the machine supplies:
// the bundle, a locale, a memory statistics file, stored settings and the pictures folder. There
// is no fixture; tests that need settings or files make their own TempDataDir. Two sources are
// changed for the whole process and have to be put back, the path of the memory statistics at the
// end of its test and the environment by the destructor of PicturesHome.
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
    // The battery level is a fraction shown as a percentage padded to three places: 0.5 gives "
    // 50" and 0.0 gives "  0", while -1.0 gives "-100" and takes four. Tab, CR and LF each become
    // one space, so "x\r\ny" gets two.
    for (const Row& r : rows) EXPECT_EQ(appNameAndVersionText("Gen", "4.2 (117)", r.device, r.battery), r.expected);
    // The application's name is cleaned in the same way, which leaves the tab after it as the one
    // separator.
    EXPECT_EQ(appNameAndVersionText("G\ten", "1", "d", -1.0f), "G en \tv1 d battery -100%");
}

TEST(SystemInfoTest, TheBuildHasAVersion) {
    // Needed beside the next check, which two empty version strings would pass as well.
    EXPECT_FALSE(platform::Bundle::shortVersionString().isEmpty());
    EXPECT_EQ(GeneratorPanel::appVersion(),
              platform::Bundle::shortVersionString() + " (" + platform::Bundle::bundleVersion() + ")");
}

TEST(SystemInfoTest, ClockFormatOfTheLocale) {
    // A time past one in the afternoon tells the clocks apart: 15:30 against 3:30 PM. In the
    // morning the digits could be the same.
    const QTime afternoon(15, 30);
    EXPECT_TRUE(localeUses24HourClock(QLocale(QLocale::German, QLocale::Germany), afternoon));
    EXPECT_FALSE(localeUses24HourClock(QLocale(QLocale::English, QLocale::UnitedStates), afternoon));
    // An empty symbol is in every text; it must not make a clock 12-hour.
    EXPECT_TRUE(clockTextIs24Hour("15:30", "", ""));
    // Skipping the empty symbol must not skip the other one too.
    EXPECT_FALSE(clockTextIs24Hour("3:30 PM", "", "PM"));
}

TEST(SystemInfoTest, MemoryFiguresReportFailure) {
    TempDataDir dir;
    platform::Device::setMemInfoPath(dir.file("no-such-meminfo"));
    // A failure is reported as -1, so it cannot be mistaken for a machine with no memory free.
    EXPECT_EQ(GeneratorPanel::availableMemory(), -1.0);

    QFile f(dir.file("meminfo"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The result comes from MemFree: 2048 kB / 1024 = 2.0. MemAvailable is there to be told apart,
    // as it would give about 8789.
    f.write("MemTotal:       16000000 kB\nMemFree:         2048 kB\nMemAvailable:    9000000 kB\n");
    f.close();
    platform::Device::setMemInfoPath(dir.file("meminfo"));
    EXPECT_DOUBLE_EQ(GeneratorPanel::availableMemory(), 2.0);
    // The empty path goes back to the system's own statistics, both for the next check and for
    // tests that run later.
    platform::Device::setMemInfoPath({});
    EXPECT_GT(GeneratorPanel::availableMemory(), 0.0);
    EXPECT_GT(GeneratorPanel::availableFreeDiskspace(), 0u);
}

TEST(SystemInfoTest, DeviceNameIsFilledOnceAndKept) {
    TempDataDir dir;
    auto& d = platform::Defaults::standard();
    const QString first = platform::Device::userAssignedName();
    EXPECT_FALSE(first.isEmpty());
    // Asking for the name also stored it, so the stored value can be changed below and must then
    // win.
    EXPECT_EQ(d.stringForKey("deviceUserName"), first);
    d.setString("deviceUserName", "bench-7");
    EXPECT_EQ(platform::Device::userAssignedName(), "bench-7");
    EXPECT_TRUE(GeneratorPanel().appNameAndVersion().contains(" bench-7 battery "));
}

// A home of its own: the pictures folder the desktop names in it, or none.
class PicturesHome {
public:
    // The initialiser list saves both variables before the body overwrites them; the order
    // matters, as the old values are gone afterwards.
    explicit PicturesHome(const QString& configuredFolder)
        : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
        // Opening a file does not create its directory, so this has to come before user-dirs.dirs
        // is written.
        QDir().mkpath(dir.path() + "/config");
        // Without the file the desktop names no folder, which is the case that falls back to
        // "Pictures".
        if (configuredFolder.isEmpty()) return;
        QFile f(dir.path() + "/config/user-dirs.dirs");
        if (f.open(QIODevice::WriteOnly))
            f.write("XDG_PICTURES_DIR=\"$HOME/" + configuredFolder.toUtf8() + "\"\nXDG_MUSIC_DIR=\"$HOME\"\n");
    }
    // Runs before dir deletes its folder, so the environment does not point to a removed home.
    // qgetenv gives an empty array for an unset variable too, hence an empty XDG_CONFIG_HOME is
    // unset again.
    ~PicturesHome() {
        qputenv("HOME", home_);
        qputenv("XDG_CONFIG_HOME", config_);
        if (config_.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
    }
    QTemporaryDir dir;

private:
    QByteArray home_, config_;
};

TEST(SystemInfoTest, APictureForThePhotoRollIsANewJpegInThePicturesFolder) {
    TempDataDir data;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The temporary painter ends with this statement, so it has let go of the image before the
    // image is saved.
    QPainter(&image).fillRect(8, 8, 30, 20, Qt::darkGreen);
    QByteArray expected;
    QBuffer b(&expected);
    b.open(QIODevice::WriteOnly);
    // Encodes the picture with the same library at quality 70, which allows a comparison byte for
    // byte below.
    ASSERT_TRUE(image.save(&b, "JPEG", 70));

    struct Case {
        const char* configured;  // the folder user-dirs.dirs names, or none
        const char* folder;
    };
    for (const Case& c : {Case{"Shots", "Shots"}, Case{"", "Pictures"}}) {
        SCOPED_TRACE(c.folder);
        // Made anew in each pass, so the second case starts with an empty home and the count of
        // two files holds for both.
        PicturesHome home(c.configured);
        EXPECT_EQ(platform::PhotoLibrary::picturesFolder(), home.dir.path() + "/" + c.folder);
        GeneratorPanel panel;
        panel.saveToPhotoRoll(image);
        panel.saveToPhotoRoll(image);  // within the same second: a second file, not a replacement
        const QDir folder(home.dir.path() + "/" + c.folder);
        // Hidden files are counted too, so a temporary file left behind under a dotted name would
        // be noticed.
        const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(files.size(), 2) << files.join(",").toStdString();
        for (const QString& name : files) {
            EXPECT_TRUE(name.startsWith(platform::Bundle::displayName() + " ")) << name.toStdString();
            EXPECT_TRUE(name.endsWith(".jpg"));
            QFile f(folder.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), expected);  // JPEG at quality 0.7
        }
        panel.saveToPhotoRoll(QImage());  // nothing to save: nothing written, nothing said
        EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
}

}  // namespace
