// A folder's names read in one pass: which entries count as files, and the order without case.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/files/FolderEntries.h"

namespace {

QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

}  // namespace

TEST(FolderEntries, FilesAreFilesAndLinksToFiles) {
    QTemporaryDir dir;
    const QString d = dir.path();
    for (const char* f : {"a.bin", ".hidden.bin"}) {
        QFile file(d + "/" + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(d).mkdir("sub"));
    ASSERT_TRUE(QFile::link(d + "/a.bin", d + "/toFile.bin"));
    ASSERT_TRUE(QFile::link(d + "/sub", d + "/toDir"));
    ASSERT_TRUE(QFile::link(d + "/gone", d + "/dangling"));

    EXPECT_EQ(sorted(platform::folderEntryNames(d)),
              sorted({"a.bin", ".hidden.bin", "sub", "toFile.bin", "toDir", "dangling"}));
    EXPECT_EQ(sorted(platform::folderEntryNames(d, platform::FolderEntryKind::Files)),
              sorted({"a.bin", ".hidden.bin", "toFile.bin"}));
    EXPECT_TRUE(platform::folderEntryNames(d + "/missing").isEmpty());

    // The pass with kinds tells the same files apart.
    QStringList all, files;
    for (const platform::FolderEntry& e : platform::folderEntries(d)) {
        all << e.name;
        if (e.file) files << e.name;
    }
    EXPECT_EQ(sorted(all), sorted(platform::folderEntryNames(d)));
    EXPECT_EQ(sorted(files), sorted(platform::folderEntryNames(d, platform::FolderEntryKind::Files)));
}

TEST(FolderEntries, SortingIgnoringCaseOrdersAsTheCaseInsensitiveCompare) {
    QStringList names = {"beta", "Alpha", "alpha2", "ÄRGER", "Zeta", "apple", "Beta", "äpfel", "10", "9"};
    QStringList expected = names;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    platform::sortIgnoringCase(names);
    EXPECT_EQ(names, expected);
}
