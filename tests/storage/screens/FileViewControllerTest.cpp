// The data-folder viewer: the folder it hands to the file manager, and that it closes
// whatever the answer.
#include "../StorageTestSupport.h"
#include "platform/Alert.h"
#include "storage/screens/FileViewController.h"

namespace {

// Shows the viewer's alert on a host screen and checks which folder goes to the file manager once
// a button is tapped. A replaceable opener takes the place of the desktop: it records the URL and
// returns the answer the test chose. Whatever the button or the answer, the host must end with
// nothing presented.
class FileViewTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        FileViewController::setOpener([this](const QUrl& u) {
            opened.push_back(u);
            return answer;
        });
        host = std::make_unique<platform::ViewController>();
    }
    void TearDown() override {
        // The opener captured this fixture, so it is removed before the fixture goes.
        FileViewController::setOpener({});
        host.reset();
        StorageTest::TearDown();
    }
    FileViewController* show() {
        auto* s = new FileViewController(host.get());
        host->presentViewController(s, false);
        return s;
    }
    std::vector<QUrl> opened;
    bool answer = true;
    std::unique_ptr<platform::ViewController> host;
    platform::RecordingAlertSink alerts;
};

TEST_F(FileViewTest, OkOpensThePublicFolderOfTheActivePlace) {
    show();
    ASSERT_EQ(alerts.countTitled("View Application Data Files"), 1);
    EXPECT_TRUE(alerts.last()->message.contains("the file manager"));
    ASSERT_TRUE(alerts.last()->tap("OK"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(D + "/public"));
    EXPECT_EQ(host->presentedViewController(), nullptr);

    // A container whose path has "var" inside a name is opened as it is.
    const QString varun = data.file("home/varun/iCloud");
    // The container folder and C must name the same place, and both are set before iCloud is
    // entered.
    platform::Defaults::standard().setString(platform::UbiquityContainer::kFolderKey, varun);
    C = varun + "/Documents";
    enterICloud();
    show();
    ASSERT_TRUE(alerts.last()->tap("OK"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].toString(), "file://" + C + "/public");
    // The folder exists afterwards although the test did not create it itself.
    EXPECT_TRUE(QFileInfo(C + "/public").isDir());
}

TEST_F(FileViewTest, CancelOpensNothingAndAFailedOpenStillCloses) {
    show();
    ASSERT_TRUE(alerts.last()->tap("Cancel"));
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(host->presentedViewController(), nullptr);

    // The opener now reports failure; the single recorded URL comes from this attempt, as Cancel
    // added none.
    answer = false;
    show();
    ASSERT_TRUE(alerts.last()->tap("OK"));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

}  // namespace
