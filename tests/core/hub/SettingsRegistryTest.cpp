/*
 * Checks what registering the application defaults puts in place: the key table with its types,
 * the values that depend on device and locale, and the document folders created along the way. The
 * table is compared with a tab-separated fixture, while the other tests read through the defaults
 * store to see how registered and stored values combine. A stored value wins over a registered
 * one, and registering again replaces only the registered layer. Each test has its own data
 * folder, but isIPad and the default locale are process-wide and are put back by hand or by a
 * guard.
 */
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTextStream>
#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "core/hub/GeneratorPanel.h"
#include "audio/accessory/AccessoryState.h"
#include "core/hub/SharedState.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

using platform::Defaults;

namespace {

struct Row {
    QString key, type, value;
};

// Reads one row per line as key, type and value, skipping blank lines and those starting with #.
// Each row needs two tabs, even for an empty string default, because all three columns are
// indexed.
std::vector<Row> goldenTable() {
    QFile f(QStringLiteral(QUORVEX_TEST_FIXTURES) + "/registered_defaults.tsv");
    // ASSERT_TRUE cannot be used in a function that returns a value. If the file does not open,
    // the list stays empty and the caller's size check stops the test.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "fixture missing";
    std::vector<Row> rows;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith('#') || line.isEmpty()) continue;
        const QStringList c = line.split('\t');
        rows.push_back({c[0], c[1], c[2]});
    }
    return rows;
}

// Swaps the process-wide default locale for one scope. `saved` is initialised before the
// constructor body runs, so it holds the locale from before the change.
struct LocaleGuard {
    QLocale saved;
    explicit LocaleGuard(const char* name) { QLocale::setDefault(QLocale(name)); }
    ~LocaleGuard() { QLocale::setDefault(saved); }
};

}  // namespace

TEST(SettingsRegistry, EveryKeyIsRegisteredWithItsDefaultAndType) {
    TempDataDir dir;
    LocaleGuard locale("de_DE");
    // The fixture's values are those for a tablet, so the flag must be set before the dictionary
    // is built.
    isIPad = 1;
    const QVariantMap defaults = GeneratorPanel::appDefaultsDictionary();
    const auto rows = goldenTable();
    ASSERT_EQ(rows.size(), 266u);
    // With equal counts and every row found, the dictionary can hold no key that the table lacks,
    // as long as the table repeats none.
    EXPECT_EQ(defaults.size(), 266);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key.toStdString());
        ASSERT_TRUE(defaults.contains(r.key));
        const QVariant v = defaults.value(r.key);
        if (r.type == "bool") {
            // The type is checked separately because QVariant converts freely: an int 1 would also
            // pass as true.
            EXPECT_EQ(v.typeId(), QMetaType::Bool);
            EXPECT_EQ(v.toBool(), r.value == "1");
        } else if (r.type == "int") {
            EXPECT_EQ(v.typeId(), QMetaType::Int);
            // LOCALE marks a default that depends on the region; only its type is checked here.
            if (r.value != "LOCALE") { EXPECT_EQ(v.toInt(), r.value.toInt()); }
        } else if (r.type == "double") {
            EXPECT_EQ(v.typeId(), QMetaType::Double);
            EXPECT_DOUBLE_EQ(v.toDouble(), r.value.toDouble());
        } else if (r.type == "float") {
            EXPECT_EQ(v.typeId(), QMetaType::Float);
            EXPECT_FLOAT_EQ(v.toFloat(), r.value.toFloat());
        } else {
            EXPECT_EQ(v.typeId(), QMetaType::QString);
            EXPECT_EQ(v.toString(), r.value);
        }
    }
    isIPad = 0;
}

TEST(SettingsRegistry, DeviceDependentDefaults) {
    TempDataDir dir;
    struct Case {
        int tablet;
        const char* locale;
        int rangeIndex, rangeKnobIndex, distanceUnits;
    };
    // The two range values follow the device flag alone. The distance unit follows the region
    // rather than the language: en_US gives 0, en_GB gives 1.
    const Case cases[] = {{1, "de_DE", 7, 9, 1}, {0, "en_US", 2, 4, 0}, {0, "en_GB", 2, 4, 1}};
    for (const auto& c : cases) {
        LocaleGuard locale(c.locale);
        isIPad = c.tablet;
        // Every pass registers into the same store, so the second row also shows a new
        // registration replacing the old one: rangeIndex goes from 7 to 2.
        GeneratorPanel::setAppDefaults();
        auto& d = Defaults::standard();
        EXPECT_EQ(d.integerForKey("rangeIndex"), c.rangeIndex) << c.locale;
        EXPECT_EQ(d.integerForKey("rangeKnobIndex"), c.rangeKnobIndex) << c.locale;
        EXPECT_EQ(d.integerForKey("distanceUnits"), c.distanceUnits) << c.locale;
    }
    isIPad = 0;
}

TEST(SettingsRegistry, RegisteringAgainNeverTouchesStoredValuesAndNothingRegisteredIsWritten) {
    TempDataDir dir;
    auto& d = Defaults::standard();
    isIPad = 0;
    GeneratorPanel::setAppDefaults();
    d.setInteger("rangeIndex", 5);
    isIPad = 1;
    GeneratorPanel::setAppDefaults();
    // The stored 5 hides the new tablet default of 7, while rangeKnobIndex was never stored and
    // moves from 4 to 9.
    EXPECT_EQ(d.integerForKey("rangeIndex"), 5);
    EXPECT_EQ(d.integerForKey("rangeKnobIndex"), 9);
    // Flushed first, so that the file shows what is really kept: the one key that was set, and
    // none that were merely registered.
    ASSERT_TRUE(d.synchronize());
    QFile f(platform::settingsFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("\"rangeIndex\""));
    EXPECT_FALSE(text.contains("rangeKnobIndex"));
    EXPECT_FALSE(text.contains("triggerLevelDb"));
    isIPad = 0;
}

TEST(SettingsRegistry, ReadRulesOnRegisteredAndMissingKeys) {
    TempDataDir dir;
    GeneratorPanel::setAppDefaults();
    auto& d = Defaults::standard();
    EXPECT_EQ(d.integerForKey("extMode"), 1);
    EXPECT_EQ(d.integerForKey("iCloudMode"), 0);
    EXPECT_DOUBLE_EQ(d.doubleForKey("triggerLevelDb"), 75.0);
    // Text that is not a number reads as the integer 0 rather than falling back to anything else.
    d.setString("forceEnglish", "abc");
    EXPECT_EQ(d.integerForKey("forceEnglish"), 0);
    // Any non-zero integer reads as true, not just 1.
    d.setInteger("fastMode", 2);
    EXPECT_TRUE(d.boolForKey("fastMode"));
    // Code that counts or tests these keys can rely on 0 before anything is stored.
    for (const char* key : {"wasMacNoticeShown", "highSecurityMode", "dropboxMode", "digitalOutEnabled",
                            "iOS8GainFixOverride", "binFilesRenamed"})
        EXPECT_EQ(d.integerForKey(key), 0) << key;
}

TEST(DocumentFolders, CreatedOnceInOrder) {
    TempDataDir dir;
    platform::LogCapture log;
    GeneratorPanel::setAppDefaults();
    std::vector<std::string> created;
    for (const auto& l : log.lines())
        if (l.rfind("Created folder:", 0) == 0) created.push_back(l);
    // The parent comes before its subfolders, since they are created inside it.
    const std::vector<std::string> expected = {"Created folder:public", "Created folder:public/calibration",
                                               "Created folder:public/import", "Created folder:public/reference",
                                               "Created folder:public/test"};
    EXPECT_EQ(created, expected);
    for (const char* f : {"public/calibration", "public/import", "public/reference", "public/test"})
        EXPECT_TRUE(QDir(dir.documents() + "/" + f).exists()) << f;
    log.clear();
    GeneratorPanel::setAppDefaults();
    // The word "folder" occurs in the success and the failure message alike, so a repeated call
    // must log neither.
    EXPECT_EQ(log.count("folder"), 0);
}

TEST(DocumentFolders, PlainFileNamedPublicBlocksTheRestWithoutStoppingRegistration) {
    TempDataDir dir;
    // Opening a file does not create its parent folder, so that is made first.
    QDir().mkpath(dir.documents());
    QFile f(dir.documents() + "/public");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    platform::LogCapture log;
    GeneratorPanel::setAppDefaults();
    EXPECT_EQ(log.count("Created folder:"), 0);
    // The slash keeps the count to the four subfolders. The last check shows that registration
    // went on after these failures.
    EXPECT_EQ(log.count("Could not create folder: public/"), 4);
    EXPECT_EQ(Defaults::standard().integerForKey("longPressDuration"), 2);
}
