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
    for (const char* f : {"a.bin", ".hidden.bin", "Ärger 日本.bin"}) {
        QFile file(d + "/" + QString::fromUtf8(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(d).mkdir("sub"));
    ASSERT_TRUE(QFile::link(d + "/a.bin", d + "/toFile.bin"));
    ASSERT_TRUE(QFile::link(d + "/sub", d + "/toDir"));
    ASSERT_TRUE(QFile::link(d + "/gone", d + "/dangling"));

    EXPECT_EQ(sorted(platform::folderEntryNames(d)),
              sorted({"a.bin", ".hidden.bin", "Ärger 日本.bin", "sub", "toFile.bin", "toDir", "dangling"}));
    EXPECT_EQ(sorted(platform::folderEntryNames(d, platform::FolderEntryKind::Files)),
              sorted({"a.bin", ".hidden.bin", "Ärger 日本.bin", "toFile.bin"}));
    EXPECT_TRUE(platform::folderEntryNames(d + "/missing").isEmpty());

    // The pass with kinds tells the same files apart.
    QStringList all, files;
    const platform::FolderNames entries = platform::folderEntries(d);
    for (size_t i = 0; i < entries.size(); ++i) {
        all << entries.name(i).toString();
        if (entries.isFile(i)) files << entries.name(i).toString();
    }
    EXPECT_EQ(sorted(all), sorted(platform::folderEntryNames(d)));
    EXPECT_EQ(sorted(files), sorted(platform::folderEntryNames(d, platform::FolderEntryKind::Files)));
}

TEST(FolderEntries, SortingIgnoringCaseOrdersAsTheCaseInsensitiveCompare) {
    QStringList names = {"beta", "Alpha", "alpha2", "ÄRGER", "Zeta", "apple", "Beta", "äpfel", "10", "9"};
    QStringList expected = names;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList inPlace = names;
    platform::sortIgnoringCase(inPlace);
    EXPECT_EQ(inPlace, expected);

    // The same order over a folder's names read into one buffer, the rows in view handed first
    // (no two names equal without case: the folder lists them in an order of its own).
    names.removeAll("Beta");
    expected.removeAll("Beta");
    QTemporaryDir dir;
    for (const QString& n : names) {
        QFile file(dir.path() + "/" + n);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList first;
    const QStringList listed = platform::sortedIgnoringCase(
        platform::folderEntries(dir.path()), [](QStringView n) { return n != u"Zeta"; }, 3,
        [&first](QStringList f) { first = std::move(f); });
    expected.removeAll("Zeta");
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(first, expected.mid(0, 3));
}
