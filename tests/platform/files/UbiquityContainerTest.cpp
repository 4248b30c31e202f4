/*
 * Exercises a container folder whose cloud side is another local folder: files are moved in,
 * replaced, fetched and deleted. The fixture takes the default container, makes a folder in it and
 * writes a source file at the matching place under the local documents. An item not yet downloaded
 * is represented by a hidden placeholder beside its place, so tests compare folder listings as
 * well as contents to catch placeholders and temporaries left over.
 */
#include <csignal>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "support/files/FileBytes.h"
#include "support/files/TempDataDir.h"
#include "platform/Defaults.h"
#include "platform/files/UbiquityContainer.h"

using platform::UbiquityContainer;
using Status = platform::UbiquityContainer::DownloadingStatus;

namespace {

class UbiquityContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = UbiquityContainer::URLForUbiquityContainerIdentifier();
        ASSERT_FALSE(container.isEmpty());
        docs = container + "/Documents/public/calibration";
        QDir().mkpath(docs);
        local = data.documents() + "/public/calibration/x.txt";
        writeFile(local, "local copy");
    }
    QStringList entries(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    TempDataDir data;
    QString container;
    QString docs;
    QString local;
};

TEST(UbiquityContainerLookup, DefaultFolderSettingAndSignedOut) {
    TempDataDir data;
    EXPECT_EQ(UbiquityContainer::URLForUbiquityContainerIdentifier(), data.file("iCloud"));
    EXPECT_TRUE(QFileInfo(data.file("iCloud")).isDir());
    EXPECT_EQ(UbiquityContainer::URLForUbiquityContainerIdentifier(UbiquityContainer::containerIdentifier()),
              data.file("iCloud"));
    EXPECT_TRUE(UbiquityContainer::URLForUbiquityContainerIdentifier("iCloud.someone.else").isEmpty());

    platform::Defaults::standard().setString(UbiquityContainer::kFolderKey, data.file("sync/box"));
    EXPECT_EQ(UbiquityContainer::URLForUbiquityContainerIdentifier(), data.file("sync/box"));

    platform::Defaults::standard().setString(UbiquityContainer::kFolderKey, "");
    EXPECT_TRUE(UbiquityContainer::URLForUbiquityContainerIdentifier().isEmpty());
    EXPECT_FALSE(UbiquityContainer::isUbiquitousItem(data.file("iCloud/Documents/a.txt")));
}

TEST(UbiquityContainerNames, Placeholders) {
    // A placeholder is the name with a dot in front and .icloud behind. Going back needs both,
    // with something between them: .icloud alone has no name left, and is turned down like the
    // other near misses.
    EXPECT_EQ(UbiquityContainer::placeholderPath("/c/Documents/public/x.txt"), "/c/Documents/public/.x.txt.icloud");
    EXPECT_EQ(UbiquityContainer::nameForPlaceholder(".x.txt.icloud"), "x.txt");
    EXPECT_EQ(UbiquityContainer::nameForPlaceholder("x.txt.icloud"), "");
    EXPECT_EQ(UbiquityContainer::nameForPlaceholder(".icloud"), "");
    EXPECT_EQ(UbiquityContainer::nameForPlaceholder(".x.txt"), "");
}

TEST_F(UbiquityContainerTest, MoveInPutsTheFileInPlaceAndRemovesTheSource) {
    QString error;
    ASSERT_TRUE(UbiquityContainer::setUbiquitous(local, docs + "/x.txt", &error)) << error.toStdString();
    EXPECT_EQ(readFile(docs + "/x.txt"), "local copy");
    EXPECT_FALSE(QFile::exists(local));
    EXPECT_EQ(entries(docs), QStringList{"x.txt"});
    EXPECT_EQ(UbiquityContainer::downloadingStatus(docs + "/x.txt"), Status::Current);
}

TEST_F(UbiquityContainerTest, MoveOntoAnExistingItemFailsAndKeepsBoth) {
    writeFile(docs + "/x.txt", "cloud copy");
    // y.txt exists as a placeholder alone; its name is taken even though there is no file called
    // that.
    writeFile(docs + "/.y.txt.icloud", "");
    QString localY = data.documents() + "/public/calibration/y.txt";
    writeFile(localY, "local y");
    QString error;
    EXPECT_FALSE(UbiquityContainer::setUbiquitous(local, docs + "/x.txt", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(UbiquityContainer::setUbiquitous(localY, docs + "/y.txt"));  // placeholder counts
    EXPECT_EQ(readFile(docs + "/x.txt"), "cloud copy");
    EXPECT_EQ(readFile(local), "local copy");
    EXPECT_EQ(readFile(localY), "local y");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(entries(docs), (QStringList{".y.txt.icloud", "x.txt"}));
}

TEST_F(UbiquityContainerTest, MoveRefusesDestinationsOutsideTheContainer) {
    EXPECT_FALSE(UbiquityContainer::setUbiquitous(local, data.file("elsewhere.txt")));
    // This path begins with the container's own, so comparing prefixes would accept it; with the
    // .. resolved it lands beside the container, where the last check looks.
    EXPECT_FALSE(UbiquityContainer::setUbiquitous(local, container + "/../escape.txt"));
    EXPECT_TRUE(QFile::exists(local));
    EXPECT_FALSE(QFile::exists(data.file("escape.txt")));
}

TEST_F(UbiquityContainerTest, CopyFailingHalfwayLeavesNoDestinationAndKeepsTheSource) {
    writeFile(local, QByteArray(256 * 1024, 'a'));
    // A file-size limit makes the copy's writes fail after the first 64 KiB.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
    // error the copy can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowers the soft limit alone, as a process without privileges may raise that one again up to
    // the hard limit.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool moved = UbiquityContainer::setUbiquitous(local, docs + "/x.txt", &error);
    // Both are restored before the checks, because they apply to the whole process, and the limit
    // goes first so that no write can meet it with the old handler back.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(moved);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(entries(docs).isEmpty()) << entries(docs).join(",").toStdString();
    EXPECT_EQ(readFile(local).size(), 256 * 1024);
}

TEST_F(UbiquityContainerTest, ReplaceSwapsInTheNewCopyAndDropsThePlaceholder) {
    writeFile(docs + "/x.txt", "cloud copy");
    // Item and placeholder exist together here; the replacement has to clear both and use up the
    // source.
    writeFile(docs + "/.x.txt.icloud", "");
    ASSERT_TRUE(UbiquityContainer::replaceUbiquitousItem(local, docs + "/x.txt"));
    EXPECT_EQ(readFile(docs + "/x.txt"), "local copy");
    EXPECT_EQ(entries(docs), QStringList{"x.txt"});
    EXPECT_FALSE(QFile::exists(local));
}

TEST_F(UbiquityContainerTest, DownloadMaterialisesFromTheItemsOwnPlace) {
    const QString item = docs + "/cal.txt";
    // The placeholder's text names a real file, so a download that took its source from there
    // would copy secret.txt into the container.
    writeFile(UbiquityContainer::placeholderPath(item), data.file("secret.txt").toUtf8());
    writeFile(data.file("secret.txt"), "not for the container");
    EXPECT_EQ(UbiquityContainer::downloadingStatus(item), Status::NotDownloaded);

    // Nothing on the cloud side yet: the placeholder's text must not be followed.
    QString error;
    EXPECT_FALSE(UbiquityContainer::startDownloadingUbiquitousItem(item, &error));
    EXPECT_FALSE(QFile::exists(item));

    // The cloud side mirrors the container: the path below its root is the same as the item's
    // below container.
    writeFile(UbiquityContainer::cloudFolder() + "/Documents/public/calibration/cal.txt", "from the cloud");
    ASSERT_TRUE(UbiquityContainer::startDownloadingUbiquitousItem(item, &error)) << error.toStdString();
    EXPECT_EQ(readFile(item), "from the cloud");
    EXPECT_EQ(entries(docs), QStringList{"cal.txt"});
    bool ok = false;
    EXPECT_EQ(UbiquityContainer::downloadingStatus(item, &ok), Status::Current);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(UbiquityContainer::startDownloadingUbiquitousItem(item));  // already there
}

TEST_F(UbiquityContainerTest, DownloadDoesNotFollowALinkOutOfTheCloudSide) {
    const QString item = docs + "/cal.txt";
    writeFile(UbiquityContainer::placeholderPath(item), "");
    writeFile(data.file("secret.txt"), "outside");
    const QString cloudItem = UbiquityContainer::cloudFolder() + "/Documents/public/calibration/cal.txt";
    QDir().mkpath(QFileInfo(cloudItem).path());
    // The link sits where the download looks and its target exists, so the refusal comes from its
    // leading out of the cloud side.
    ASSERT_TRUE(QFile::link(data.file("secret.txt"), cloudItem));
    EXPECT_FALSE(UbiquityContainer::startDownloadingUbiquitousItem(item));
    EXPECT_FALSE(QFile::exists(item));
}

TEST_F(UbiquityContainerTest, CoordinatedDeleteRemovesTheItemAndItsPlaceholder) {
    writeFile(docs + "/x.txt", "cloud copy");
    writeFile(docs + "/.x.txt.icloud", "");
    bool ran = false;
    // ran takes the result of removeItem, so it turns true only if the accessor was run and the
    // delete worked there.
    UbiquityContainer::coordinateWritingItemForDeleting(docs + "/x.txt", [&](const QString& path) {
        ran = UbiquityContainer::removeItem(path);
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(entries(docs).isEmpty());
    EXPECT_FALSE(UbiquityContainer::removeItem(docs + "/x.txt"));
    // Starts as true so that the false must come from the call, which finds neither item nor
    // placeholder.
    bool ok = true;
    UbiquityContainer::downloadingStatus(docs + "/x.txt", &ok);
    EXPECT_FALSE(ok);
}

TEST_F(UbiquityContainerTest, MoveItemNeverReplaces) {
    writeFile(docs + "/a.bin", "a");
    writeFile(docs + "/a.hdr", "kept");
    // A plain POSIX rename would replace a.hdr without a word; here the taken name makes the move
    // fail, and a.bin stays for the next one.
    EXPECT_FALSE(UbiquityContainer::moveItem(docs + "/a.bin", docs + "/a.hdr"));
    EXPECT_EQ(readFile(docs + "/a.hdr"), "kept");
    EXPECT_TRUE(UbiquityContainer::moveItem(docs + "/a.bin", docs + "/b.hdr"));
    EXPECT_EQ(readFile(docs + "/b.hdr"), "a");
    EXPECT_FALSE(QFile::exists(docs + "/a.bin"));
}

}  // namespace
