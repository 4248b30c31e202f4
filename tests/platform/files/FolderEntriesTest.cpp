// A folder's names read through: each entry once, which count as files, and the order without case.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/files/FolderEntries.h"

namespace {

QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

// Where two lists first differ, or "" where they are the same.
std::string difference(const QStringList& a, const QStringList& b) {
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            return QStringLiteral("at %1: \"%2\" against \"%3\"")
                .arg(i)
                .arg(a.value(i, "(none)"), b.value(i, "(none)"))
                .toStdString();
    return {};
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

// A folder large enough to be read in several stretches side by side (where the file system
// keeps it indexed by hash) lists each entry once, with its kind; so does the same folder once
// nearly emptied, which stays as large on the disk with most of its stretches holding no entry.
TEST(FolderEntries, ALargeFolderListsEachEntryOnce) {
    QTemporaryDir dir;
    const QString d = dir.path();
    const QByteArray base = QFile::encodeName(d);
    constexpr int kFiles = 30000;
    const auto name = [](int i) { return QStringLiteral("Record %1.hdr").arg(i, 5, 10, QChar('0')); };
    for (int i = 0; i < kFiles; ++i) {
        const int fd = ::open((base + "/" + name(i).toUtf8()).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_TRUE(QDir(d).mkdir("sub"));
    ASSERT_TRUE(QFile::link(d + "/" + name(7), d + "/toFile"));

    const auto listed = [&d] {
        QStringList all, files;
        const platform::FolderNames entries = platform::folderEntries(d);
        for (size_t i = 0; i < entries.size(); ++i) {
            all << entries.name(i).toString();
            if (entries.isFile(i)) files << entries.name(i).toString();
        }
        return std::make_pair(sorted(all).join(u'|').toStdString(), sorted(files).join(u'|').toStdString());
    };
    const auto joined = [](const QStringList& names) { return sorted(names).join(u'|').toStdString(); };
    QStringList expected;
    for (int i = 0; i < kFiles; ++i) expected << name(i);
    const auto [all, files] = listed();
    EXPECT_EQ(files, joined(expected + QStringList{"toFile"}));
    EXPECT_EQ(all, joined(expected + QStringList{"toFile", "sub"}));

    for (int i = 0; i < kFiles; ++i)
        if (i % 10000 != 0) ASSERT_EQ(::unlink((base + "/" + name(i).toUtf8()).constData()), 0);
    const auto [left, leftFiles] = listed();
    EXPECT_EQ(left, joined({name(0), name(10000), name(20000), "sub", "toFile"}));
    EXPECT_EQ(leftFiles, joined({name(0), name(10000), name(20000)}));  // the link's file is gone
}

// A large folder's order, its stretches ordered apart and merged, is the one the folder's listing
// sorted as one gives: names equal without case keep the order in which they are listed, whichever
// stretches they lie in; the names kept are those keep takes; and once the folder is nearly
// emptied, an entry read by two stretches is listed once.
TEST(FolderEntries, ALargeFolderOrderedStretchByStretchKeepsTheWholeOrder) {
    QTemporaryDir dir;
    const QString d = dir.path();
    const QByteArray base = QFile::encodeName(d);
    constexpr int kPairs = 15000;
    const auto pair = [](int i) {
        const QString n = QStringLiteral("%1 %2.wav").arg(i % 7 == 0 ? "Ärger" : "Take").arg(i, 5, 10, QChar('0'));
        return QStringList{n, n.toUpper(), "." + n};
    };
    const auto create = [&base](const QString& n) {
        const int fd = ::open((base + "/" + QFile::encodeName(n)).constData(), O_WRONLY | O_CREAT, 0644);
        ::close(fd);
        return fd >= 0;
    };
    for (int i = 0; i < kPairs; ++i)
        for (const QString& n : pair(i)) ASSERT_TRUE(create(n));
    ASSERT_GE(QFileInfo(d).size(), 2 * 128 * 1024);  // large enough for stretches, where they are read so

    const auto keep = [](QStringView n) { return !n.startsWith(u'.'); };
    const auto same = [&](const char* when) {
        QStringList firstRows, expectedFirst;
        const QStringList listed = platform::sortedFolderEntriesIgnoringCase(d, keep, 200, [&firstRows](QStringList f) {
            firstRows = std::move(f);
        });
        const QStringList expected =
            platform::sortedIgnoringCase(platform::folderEntries(d, platform::FolderEntryKind::All), keep, 200,
                                         [&expectedFirst](QStringList f) { expectedFirst = std::move(f); });
        EXPECT_EQ(difference(listed, expected), "") << when;
        EXPECT_EQ(difference(firstRows, expectedFirst), "") << when;
        return listed;
    };
    EXPECT_EQ(same("full").size(), 2 * kPairs);

    // Six entries left in at least eight stretches: some stretch reads a later one's first entry.
    for (int i = 0; i < kPairs; ++i) {
        const QStringList names = pair(i);
        for (qsizetype k = i % 5000 == 0 ? 2 : 0; k < names.size(); ++k)
            ASSERT_EQ(::unlink((base + "/" + QFile::encodeName(names[k])).constData()), 0);
    }
    EXPECT_EQ(same("nearly emptied").size(), 6);
}
