// Files of the calibration folder that other programs can write: an archive read in part is
// kept, the store's limits are the reader's, reserved names stay ours, trims that are no
// levels are refused, and tables and curves are read again only when they change.
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "CalibrationFixture.h"
#include "audio/calibration/CompensationFileParser.h"
#include "platform/FileNames.h"

namespace {

// The helpers here make each bad archive out of a good one, so a case differs from a loadable file
// only in the field it changes.
class CalibrationFilesFromOutsideTest : public CalibrationFixture {
protected:
    // An archive of the profiles written by the store itself, with one object changed by fn.
    QByteArray archiveWith(const std::function<void(QJsonObject& archive)>& fn) {
        // Restoring for the route gives the store its first profile and the add gives it a second.
        // That is why the cases below expect two profiles when nothing is lost.
        Calibrations s;
        s.restoreCalibrationsForCurrentRoute();
        s.addCalibrationForChannel(0, 0);
        QJsonObject a = s.encodeWithCoder();
        fn(a);
        return QJsonDocument(a).toJson();
    }
    // QJsonArray and QJsonObject hand out copies of their elements, so the changed object is put
    // back into the array and the array back into the archive. Leaving out either step would lose
    // the change without an error. Indexes 0 and 1 are the two profiles made by archiveWith.
    static void setObjectField(QJsonObject& a, int index, const char* key, const QJsonValue& v) {
        QJsonArray objects = a["objects"].toArray();
        QJsonObject o = objects[index].toObject();
        o[key] = v;
        objects[index] = o;
        a["objects"] = objects;
    }
    // The tag goes between the archive's name and a dash, so ".partial" matches names such as
    // calibrations.txt.partial-1. The archive itself never matches.
    QStringList copies(const char* tag) const {
        return QDir(calFolder()).entryList({QString("calibrations.txt%1-*").arg(tag)});
    }
    // Rewrites a file in place with other bytes of the same size and its old time stamp.
    static void rewriteKeepingStamp(const QString& path, const QByteArray& bytes) {
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        QFile f(path);
        // ReadWrite opens the file without truncating it, so the next line can still compare the
        // old size with the new one. The size must stay equal, or a reader could notice the change
        // by size alone.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.size(), bytes.size());
        f.write(bytes);
        // Closing flushes the buffered bytes, and that write moves the modification time. The old
        // stamps can therefore be put back only after it.
        f.close();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
};

TEST_F(CalibrationFilesFromOutsideTest, RouteIdsInEveryFormTheWriterUsedReadBack) {
    // The first id is the largest 64-bit unsigned value, which a JSON number held as a double
    // cannot carry exactly, so it is a string. 123456789 fits a double without loss. The last case
    // shows that leading zeros do not count towards the 20-digit limit.
    struct Case {
        const char* name;
        QJsonValue routeId;
        uint64_t expected;
    } cases[] = {
        {"decimal string", "18446744073709551615", 18446744073709551615ULL},
        {"number", 123456789.0, 123456789ULL},
        {"leading zeros past 20 digits", "0000000000000000000000042", 42ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(archivePath(), archiveWith([&](QJsonObject& a) { setObjectField(a, 0, "routeID", c.routeId); }));
        auto s = Calibrations::initWithFile();
        ASSERT_EQ(s->nTotalCalibrations(), 2);
        EXPECT_EQ(s->calibs[0]->routeID, c.expected);
        // An id in any of these forms counts as fully read, so no copy is set aside and, as
        // checked after the loop, no alert is raised.
        EXPECT_TRUE(copies(".partial").isEmpty());
    }
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(CalibrationFilesFromOutsideTest, ArchiveReadInPartIsCopiedAsideBeforeAnySaveOverIt) {
    // The loaded field is how many of the two profiles survive. A bad route id costs only the id,
    // so 2 remain; a stray list entry costs nothing; an unknown class drops its own profile and
    // leaves 1; without the list there are 0.
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        int loaded;
    } cases[] = {
        {"route id longer than 20 digits",
         [](QJsonObject& a) { setObjectField(a, 0, "routeID", "123456789012345678901"); }, 2},
        {"route id of another type", [](QJsonObject& a) { setObjectField(a, 1, "routeID", QJsonArray{1}); }, 2},
        {"entry that does not decode",
         [](QJsonObject& a) {
             QJsonObject root = a["root"].toObject();
             QJsonArray list = root["calibs"].toArray();
             // A bare 99 is added after the two good entries, so the list has three entries of
             // which one cannot be decoded.
             list.append(99);
             root["calibs"] = list;
             a["root"] = root;
         },
         2},
        {"object of another class", [](QJsonObject& a) { setObjectField(a, 1, "$class", "Mystery"); }, 1},
        {"no list",
         [](QJsonObject& a) {
             QJsonObject root = a["root"].toObject();
             root.remove("calibs");
             a["root"] = root;
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Running the fixture's own pair again clears class state and notices, so a case cannot
        // inherit them from the one before. The data folder is a member and outlives this, so the
        // old copies are deleted by hand, and the recorded alerts are cleared as well.
        TearDown();
        SetUp();
        for (const QString& n : copies(".partial")) QFile::remove(calFolder() + "/" + n);
        alerts.alerts.clear();
        const QByteArray original = archiveWith(c.change);
        writeFile(archivePath(), original);
        auto s = Calibrations::initWithFile();
        EXPECT_EQ(s->nTotalCalibrations(), c.loaded);
        const QStringList copy = copies(".partial");
        ASSERT_EQ(copy.size(), 1);
        // The copy must equal the archive byte for byte, including the parts the reader could not
        // use, because the next save replaces the archive with only what was loaded.
        EXPECT_EQ(readFile(calFolder() + "/" + copy[0]), original);
        // The next save goes ahead; the copy keeps what it could not carry.
        s->restoreCalibrationsForCurrentRoute();
        EXPECT_TRUE(s->saveCalibrations());
        EXPECT_EQ(readFile(calFolder() + "/" + copy[0]), original);
        // The count is taken after the save, so it also shows that saving does not raise the alert
        // a second time.
        ASSERT_EQ(alerts.countTitled("Calibrations Partly Read"), 1);
        EXPECT_TRUE(alerts.last()->message.contains(copy[0]));
    }
}

TEST_F(CalibrationFilesFromOutsideTest, StoreAndReaderAgreeOnTheLimit) {
    Calibrations s;
    s.restoreCalibrationsForCurrentRoute();
    // Profiles are pushed straight into the list, which fills it to exactly the limit without
    // going through addCalibrationForChannel, the method under test.
    while (s.nTotalCalibrations() < Calibrations::kMaxProfiles)
        s.calibs.push_back(Calibration::initWithIndex(s.nTotalCalibrations() + 1, 1, CalibrationInputLine));
    s.currentLineCalibration = Calibration::initWithIndex(1, 1, CalibrationInputLine);  // not in the list
    // With the list full, the add must return -1 and leave the count alone, even though the
    // current profile is not one of the listed ones.
    EXPECT_EQ(s.addCalibrationForChannel(0, 0), -1);
    EXPECT_EQ(s.nTotalCalibrations(), Calibrations::kMaxProfiles);
    EXPECT_EQ(alerts.countTitled("Too Many Calibrations"), 1);
    ASSERT_TRUE(s.saveCalibrations());
    // A store filled to the limit must load again whole. If the reader's limit were lower than the
    // store's, a legitimate save would come back cut short or be set aside as unreadable or
    // partial.
    auto back = Calibrations::initWithFile();
    EXPECT_EQ(back->nTotalCalibrations(), Calibrations::kMaxProfiles);
    EXPECT_TRUE(copies(".unreadable").isEmpty());
    EXPECT_TRUE(copies(".partial").isEmpty());
}

TEST_F(CalibrationFilesFromOutsideTest, NoNameFromOutsideNamesOneOfOurFiles) {
    struct Case {
        const char* column;
        const char* expected;
    } cases[] = {
        {"calibrations.frd", ""},
        {"CALIBRATIONS.frd", ""},
        {"tempCal.frd", ""},
        {"CalibrationLog_1.frd", ""},
        {".hidden.frd", ""},
        {"../x.frd", ""},
        {"IPHONE12A.frd", "IPHONE12A.txt"},
        {"devices_18.frd", "devices_18.txt"},
    };
    for (const auto& c : cases) {
        QStringList row;
        // Twelve filler cells put the tested name at index 12, the column compFileNameFromRow
        // reads.
        for (int i = 0; i < 12; ++i) row << "x";
        row << c.column;
        // An accepted name has its .frd ending replaced by .txt; a refused one gives an empty
        // string. The check ignores case, as CALIBRATIONS.frd shows, and refuses hidden names and
        // paths. devices_18.frd passes because it becomes devices_18.txt, while the reserved name
        // is devices_18.tsv.
        EXPECT_EQ(Calibrations::compFileNameFromRow(row), QString(c.expected)) << c.column;
    }
    for (const char* name : {"calibrations.txt", "calibrations.txt.partial-1", "devices_18.tsv", "mux",
                             "autosavenames.dat", ".calibrations.txt.qvtmp-abcdef"}) {
        // The path lookup and the reserved-name check must agree: a name the second reserves gets
        // no path from the first.
        EXPECT_TRUE(Calibrations::deviceCalFilePathForFile(name).isEmpty()) << name;
        EXPECT_TRUE(FileNames::isReservedCalibrationName(name)) << name;
    }
    EXPECT_EQ(Calibrations::deviceCalFilePathForFile("CAL_MW5816_123.txt"), calFolder() + "/CAL_MW5816_123.txt");
}

TEST_F(CalibrationFilesFromOutsideTest, TrimThatIsNoLevelIsRefusedOnceAndNeverStored) {
    platform::Defaults::standard().setInteger("compensationFiltersEnabled", 1);
    // The line that starts with 0 carries the low and high trims. 1e300 is a valid double but far
    // beyond what a float can hold, so it cannot become a trim, while -2.0 can.
    writeFile(calFolder() + "/hot.txt", "100\t1.0\n1000\t2.0\n0 1e300 -2.0\n");
    Calibrations s;
    s.restoreCalibrationsForCurrentRoute();
    auto c = s.currentCalibration();
    ASSERT_NE(c, nullptr);
    // Both trims start unset, so the values found after activation show what was taken from the
    // file.
    c->lowCal = c->highCal = Calibration::kUnsetTrim;
    c->compFilename = "hot.txt";
    // The second activation meets the same bad trim again; the alert count of 1 below shows that
    // the user is told only once.
    c->activateForLiveRoute(false);
    c->activateForLiveRoute(false);
    EXPECT_FLOAT_EQ(c->lowCal, Calibration::kUnsetTrim);
    EXPECT_FLOAT_EQ(c->highCal, -2.0f);  // the usable one is taken
    EXPECT_EQ(alerts.countTitled("Trim Refused"), 1);
    ASSERT_TRUE(s.saveCalibrations());
    // Qt writes an infinite or NaN number to JSON as null, so this word in the archive would mean
    // that the refused trim had been stored after all.
    EXPECT_FALSE(readFile(archivePath()).contains("null"));
    EXPECT_FLOAT_EQ(Calibrations::initWithFile()->calibs[0]->lowCal, Calibration::kUnsetTrim);
}

TEST_F(CalibrationFilesFromOutsideTest, TablesAndCurvesAreReadAgainOnlyWhenTheyChange) {
    const QString table = Calibrations::deviceCalPath();
    writeFile(table, "x86_64\ta\n");
    EXPECT_EQ(Calibrations::parseCalibrationsFile(), QStringList{"x86_64\ta"});
    // Size and time stamp are unchanged, so the old row coming back proves that the parsed table
    // was kept and the file not opened for its content.
    rewriteKeepingStamp(table, "x86_64\tb\n");
    EXPECT_EQ(Calibrations::parseCalibrationsFile(), QStringList{"x86_64\ta"});  // not read again
    // The new row is one byte longer, so the change shows in the size even if both writes fall
    // within one tick of the file's clock.
    writeFile(table, "x86_64\tcc\n");
    EXPECT_EQ(Calibrations::parseCalibrationsFile(), QStringList{"x86_64\tcc"});
    // Too large to be a table: not read at all.
    {
        // One byte over the limit is the smallest size that must be refused.
        QFile f(table);
        ASSERT_TRUE(f.resize(Calibrations::kMaxDeviceTableBytes + 1));
    }
    // The capture has to exist before the call, or the refusal would be logged unseen.
    platform::LogCapture log;
    EXPECT_TRUE(Calibrations::parseCalibrationsFile().isEmpty());
    EXPECT_TRUE(log.contains("not read"));

    const QString curve = calFolder() + "/curve.txt";
    std::vector<double> v(Calibration::kCompBins), f(Calibration::kCompBins);
    writeFile(curve, "100\t1.0\n1000\t2.0\n");
    EXPECT_EQ(parseUserFrdFile("curve.txt", v.data(), f.data(), false), 2);
    const std::vector<double> first = v;
    rewriteKeepingStamp(curve, "100\t3.0\n1000\t2.0\n");
    // The buffer is overwritten with 9.0, so matching the first result proves that a kept curve is
    // copied out again and is not just left over from the earlier call.
    std::fill(v.begin(), v.end(), 9.0);
    EXPECT_EQ(parseUserFrdFile("curve.txt", v.data(), f.data(), false), 2);
    EXPECT_EQ(v, first);
    // A third point changes the size and also the returned count, which is the number of points
    // read.
    writeFile(curve, "100\t3.0\n1000\t2.0\n2000\t2.0\n");
    EXPECT_EQ(parseUserFrdFile("curve.txt", v.data(), f.data(), false), 3);
    EXPECT_NE(v, first);
    {
        QFile big(curve);
        ASSERT_TRUE(big.resize(kMaxCurveFileBytes + 1));
    }
    EXPECT_EQ(parseUserFrdFile("curve.txt", v.data(), f.data(), false), 0);
}

TEST_F(CalibrationFilesFromOutsideTest, TemporariesOfKilledSavesAreRemovedAtTheNextStart) {
    // Both names begin with a dot and contain .qvtmp-, one for the archive and one for a curve
    // file. The user's file below has a random-looking ending but neither mark, so it must stay.
    for (const char* n : {".calibrations.txt.qvtmp-xyz789", ".hot.txt.qvtmp-000000"})
        writeFile(calFolder() + "/" + n, "left by a kill");
    writeFile(calFolder() + "/mymic.txt.AbC123", "the user's");
    Calibrations::initWithFile();
    // Hidden has to be asked for, since QDir leaves out dot files otherwise and leftovers would go
    // unnoticed. The exact list also shows that loading without an archive creates no file.
    EXPECT_EQ(QDir(calFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"mymic.txt.AbC123"});
}

}  // namespace
