/*
 * Checks the table that maps a file type's index to its folder, token, display name and older
 * names, then the view controller that builds folders and sequence counters from it. An index
 * without a row gives empty strings, and the callers rely on that to skip such types. The current
 * type is a global that tests share, so the ones that change it set it back or to 0. Settings are
 * written in the background and have to be waited for before their file is read.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "storage/files/SaveRecallFileType.h"
#include "storage/screens/SaveRecallViewController.h"

using T = SaveRecallFileTypeTable;

TEST(SaveRecallFileType, IndexesWithoutARowGiveEmptyNames) {
    // -1 lies before the table, while 3, 12, 30 and 53 are gaps inside it, as type 57 has a row.
    // Both must give empty names and not a neighbour's.
    for (int type : {-1, 3, 12, 30, 53, 61, 1000}) {
        EXPECT_EQ(T::folderForType(type), "") << type;
        EXPECT_EQ(T::tokenForType(type), "") << type;
        EXPECT_EQ(T::fileTypeNameForFileType(type), "") << type;
    }
    int inUse = 0;
    for (int type = 0; type < T::kTypeCount; ++type) inUse += !T::folderForType(type).isEmpty();
    // Adding or removing a row with a folder changes this count.
    EXPECT_EQ(inUse, 34);
}

TEST(SaveRecallFileType, RowsAndTheirTwins) {
    EXPECT_EQ(T::folderForType(7), "SPL");
    // 7 and 28 are twins: they share folder and token, so their records lie together and use one
    // counter, but 28 has a display name of its own.
    EXPECT_EQ(T::folderForType(28), "SPL");
    EXPECT_EQ(T::tokenForType(28), "SPL");
    EXPECT_EQ(T::fileTypeNameForFileType(28), "SPL Pro");
    EXPECT_EQ(T::folderForType(29), "SPLGraph");
    EXPECT_EQ(T::tokenForType(2), "SPLG");
    // The localized name, not its key.
    EXPECT_EQ(T::fileTypeNameForFileType(2), "SPL Graph");
    EXPECT_EQ(T::fileTypeNameForFileType(29), "SPL Graph");
    EXPECT_EQ(T::folderForType(18), "STI-PA");
    EXPECT_EQ(T::tokenForType(57), "TLResults");
    // These types keep files but have neither token nor display name, so a folder alone does not
    // imply a counter.
    for (int type : {41, 48, 49}) {
        EXPECT_FALSE(T::folderForType(type).isEmpty());
        EXPECT_EQ(T::tokenForType(type), "");
        EXPECT_EQ(T::fileTypeNameForFileType(type), "");
    }
    EXPECT_EQ(T::folderForType(41), "test");
    EXPECT_EQ(T::folderForType(48), "calibration");
}

TEST(SaveRecallFileType, PartnerTypesFollowTheirForms) {
    // The partner names are checked by their form and by how they relate to each other, not
    // spelled out. Type 19 has to be type 13 plus "Dual" in folder and name, with a token of its
    // own.
    const QString f13 = T::folderForType(13);
    EXPECT_FALSE(f13.isEmpty());
    EXPECT_FALSE(f13.contains(' '));
    EXPECT_EQ(T::tokenForType(13).size(), 4);
    EXPECT_EQ(T::tokenForType(13), T::tokenForType(13).toUpper());
    EXPECT_EQ(T::folderForType(19), f13 + "Dual");
    EXPECT_EQ(T::fileTypeNameForFileType(19), T::fileTypeNameForFileType(13) + " Dual");
    EXPECT_EQ(T::tokenForType(19).size(), 4);
    EXPECT_NE(T::tokenForType(19), T::tokenForType(13));
    const QString f43 = T::folderForType(43);
    EXPECT_EQ(f43, f43.toUpper());
    EXPECT_EQ(T::tokenForType(43), f43);
    EXPECT_EQ(T::fileTypeNameForFileType(43), f43);
}

TEST(SaveRecallFileType, LegacyNamesAndCompressionModes) {
    EXPECT_EQ(T::oldFileNameForType(29), "SPLGraphData");
    EXPECT_EQ(T::oldFileHeaderNameForType(7), "SPLFileHeader");
    // For 13 and 19 the older names are simply the folder, without an ending such as the "Data" of
    // type 29.
    EXPECT_EQ(T::oldFileNameForType(13), T::folderForType(13));
    EXPECT_EQ(T::oldFileHeaderNameForType(19), T::folderForType(19));
    EXPECT_EQ(T::oldFileNameForType(30), "");
    EXPECT_EQ(T::oldFileNameForType(-1), "");
    EXPECT_EQ(T::compressionModeString(2), "mp4a");
    EXPECT_EQ(T::compressionModeString(3), "caf");
    EXPECT_EQ(T::compressionModeString(4), "");
    EXPECT_EQ(T::compressionModeString(-1), "");
}

TEST(SaveRecallFileType, DocFolderFollowsTheCurrentType) {
    const SaveRecallFileType saved = currentFileType;
    currentFileType = 48;
    EXPECT_EQ(T::docFolderForCurrentType(), "calibration");
    currentFileType = saved;
}

TEST(SaveRecallViewController, SequenceNumbersForEveryTokenOfTheFirstTypes) {
    TempDataDir data;
    currentFileType = 7;
    SaveRecallViewController::setAllSequenceNumbers(5);
    // Setting the counters covers many types but must leave the current one as it was.
    EXPECT_EQ(currentFileType.load(), 7);
    // Every counter reached the file in one write.
    platform::Defaults::standard().waitForWrites();
    QFile file(platform::settingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList keys =
        QJsonDocument::fromJson(file.readAll()).object().value("values").toObject().keys().filter("autoSequence");
    QSet<QString> tokens;
    // A set is used because twins share a token: 7 and 28 both give SPL and so one counter. That
    // leaves 16 different tokens among types 0 to 31, which must equal the number of keys in the
    // file.
    for (int type = 0; type <= 31; ++type)
        if (!T::tokenForType(type).isEmpty()) tokens.insert(T::tokenForType(type));
    EXPECT_EQ(tokens.size(), 16);
    EXPECT_EQ(keys.size(), 16);
    for (const QString& token : tokens) {
        EXPECT_EQ(platform::Defaults::standard().integerForKey("autoSequence-" + token), 5) << token.toStdString();
    }
    EXPECT_FALSE(keys.contains("autoSequence-")) << "types without a token keep no counter";
    currentFileType = 0;
}

TEST(SaveRecallViewController, FoldersOfAType) {
    TempDataDir data;
    // One call makes two folders, the private one and its public counterpart; the paths asked for
    // below are the public one.
    SaveRecallViewController::createFoldersIfNeeded(17);
    EXPECT_TRUE(QFileInfo(data.documents() + "/Recorder").isDir());
    EXPECT_TRUE(QFileInfo(data.documents() + "/public/Recorder").isDir());
    EXPECT_EQ(SaveRecallViewController::pathForType(17), data.documents() + "/public/Recorder");
    EXPECT_EQ(SaveRecallViewController::localDocRoot(), data.documents() + "/public/Recorder");
    SaveRecallViewController::createFoldersIfNeeded(3);  // no folder: nothing, not D itself
    QStringList folders = QDir(data.documents()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Fixes the order, as this sort is case-sensitive: "R" (82) comes before "p" (112), so
    // Recorder stands ahead of public.
    folders.sort();
    EXPECT_EQ(folders, (QStringList{"Recorder", "public"}));
}
