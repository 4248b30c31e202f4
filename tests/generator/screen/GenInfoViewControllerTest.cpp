// The generator's help page opens with its text and Done closes it.
#include <QPushButton>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "generator/screen/GenInfoViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

// Presents the help page over a root controller without animation, so its widgets can be checked
// straight after the call. Clicking Done has to take the page off the window's stack, which shows
// as the root being the top controller again.
TEST(GenInfoViewController, ShowsTheHelpTextAndDoneCloses) {
    platform::Window window;
    auto* root = new platform::ViewController;
    window.setRootViewController(root);
    auto* info = new GenInfoViewController;
    info->hide();
    root->presentViewController(info, false);
    ASSERT_TRUE(info->instructionsText);
    EXPECT_TRUE(info->instructionsText->toPlainText().startsWith("How to use Generator:"));
    EXPECT_TRUE(info->instructionsText->toPlainText().contains("--Bluetooth"));
    info->doneButton->click();
    EXPECT_EQ(window.topViewController(), root);
}
