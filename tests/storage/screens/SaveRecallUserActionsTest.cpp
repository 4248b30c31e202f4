// What the user meets on the save/recall screen: a name typed and stored with Return inside
// the program's window (real alert dialogs), the actions that need a chosen file, and the menu's
// data folder handed to the desktop's opener.
#include <QDialog>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "SaveRecallTestSupport.h"
#include "support/WaitFor.h"
#include "platform/ui/Application.h"
#include "platform/Log.h"
#include "platform/ui/Window.h"
#include "storage/screens/FileViewController.h"

namespace {

QDialog* shownDialog(QWidget* window) {
    for (QDialog* d : window->findChildren<QDialog*>())
        if (d->isVisible()) return d;
    return nullptr;
}

// A click where the window draws the widget: through the window's view, as the user's is.
void clickInWindow(platform::Window& window, QWidget* w) {
    QWidget* canvas = window.screenArea();
    QGraphicsProxyWidget* proxy = canvas->graphicsProxyWidget();
    auto* view = window.findChild<QGraphicsView*>();
    ASSERT_TRUE(proxy && view);
    const QPoint onCanvas = w->mapTo(canvas, w->rect().center());
    const QPoint onView = view->mapFromScene(proxy->mapToScene(QPointF(onCanvas)));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onView);
}

TEST_F(SaveRecallTest, ANameStoredWithReturnLeavesDoneAndThePhotoWorking) {
    setUpType(7);
    module.writeHeader = true;
    auto& app = platform::Application::shared();
    app.resetForTesting();
    platform::Window window;
    window.setRootViewController(new platform::ViewController);
    window.show();
    app.launch();
    platform::setAlertSink(nullptr);  // the dialogs the user sees
    window.rootViewController()->presentViewController(sr, false);
    // The screen's first appearance may bring its notice: it goes first.
    waitFor([&] { return shownDialog(&window) != nullptr; }, 500);
    if (QDialog* notice = shownDialog(&window)) notice->close();
    ASSERT_TRUE(waitFor([&] { return !shownDialog(&window); }));

    clickInWindow(window, sr->descriptionField);
    ASSERT_TRUE(waitFor([&] { return sr->descriptionField->hasFocus(); }));
    QTest::keyClicks(sr->descriptionField, "Hall A");
    QTest::keyClick(sr->descriptionField, Qt::Key_Return);
    QDialog* question = nullptr;
    ASSERT_TRUE(waitFor([&] { return (question = shownDialog(&window)) != nullptr; }));
    QLineEdit* name = question->findChild<QLineEdit*>();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Hall A");
    QTest::keyClick(name, Qt::Key_Return);  // "Store File"
    ASSERT_TRUE(waitFor([&] { return module.written.size() == 1 && sr->busyView->isHidden(); }));
    EXPECT_EQ(module.written[0], "Hall A");

    EXPECT_TRUE(sr->doneButton->isEnabled());
    EXPECT_TRUE(sr->cameraButton->isEnabled());
    clickInWindow(window, sr->doneButton);
    EXPECT_FALSE(sr->presentingViewController()) << "Done closes the screen";

    platform::setAlertSink(&alerts);
    for (QDialog* d : window.findChildren<QDialog*>()) delete d;
    app.resetForTesting();
}

TEST_F(SaveRecallTest, WithoutAChosenFileEachActionSaysSoAtOnce) {
    setUpType(7);
    sr->setRenameModeOn(true);
    writeFile(D + "/SPL/Old.hdr", "h");
    sr->resize(1024, 768);
    sr->show();
    sr->loadList();
    ASSERT_EQ(sr->fileInfoArray.size(), 1u);
    const struct Case {
        const char* action;
        std::function<void()> press;
    } cases[] = {
        {"note", [&] { sr->noteButton->click(); }},
        {"photo", [&] { sr->cameraButton->click(); }},
        {"open in", [&] { sr->documentPreviewItem->click(); }},
        {"delete", [&] { sr->deleteButton->click(); }},
        {"rename",
         [&] {
             sr->submenuButton->click();
             ASSERT_TRUE(alerts.last()->tap("Rename File"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const size_t before = alerts.alerts.size();
        c.press();
        ASSERT_GT(alerts.alerts.size(), before);
        const auto told = alerts.last();
        EXPECT_TRUE(told->textFields.empty()) << "nothing is asked first";
        EXPECT_TRUE(told->message.startsWith("Select") || told->message.startsWith("No stored file"))
            << told->message.toStdString();
        EXPECT_FALSE(told->message.startsWith(' '));
        EXPECT_FALSE(sr->presentedViewController());
    }
    EXPECT_TRUE(QFile::exists(D + "/SPL/Old.hdr"));

    // With the record chosen, the menu asks for its new name and renames it.
    QTest::mouseClick(sr->table->viewport(), Qt::LeftButton, {},
                      sr->table->visualRect(sr->table->model()->index(0, 0)).center());
    ASSERT_EQ(sr->currentFileName, "Old");
    sr->submenuButton->click();
    ASSERT_TRUE(alerts.last()->tap("Rename File"));
    ASSERT_EQ(alerts.last()->title, "Rename File");
    ASSERT_EQ(alerts.last()->textFields.size(), 1u);
    alerts.last()->textFields[0].text = "New";
    ASSERT_TRUE(alerts.last()->tap("Confirm"));
    EXPECT_EQ(alerts.countTitled("Rename Complete"), 1);
    EXPECT_TRUE(QFile::exists(D + "/SPL/New.hdr"));
}

// The menu's folder goes to the desktop's opener (xdg-open, here a stand-in on PATH that says
// what it was given and answers as told); when nothing opened it, the user is told where it is.
// The stand-in renames its answer into place: the shell creates a redirected file before it
// writes it, and a reader between the two would see it empty.
TEST_F(SaveRecallTest, TheMenuOpensTheDataFolderOrSaysItDidNot) {
    QTemporaryDir bin;
    const QString given = bin.filePath("given");
    const auto opener = [&](int status) {
        QFile script(bin.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.tmp'\nmv '%1.tmp' '%1'\nexit %2\n")
                         .arg(given)
                         .arg(status)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(given);
    };
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    setUpType(7);
    sr->show();
    const auto openFromMenu = [&] {
        sr->submenuButton->click();
        ASSERT_EQ(alerts.last()->actions[0].title, "Open Data Folder");
        ASSERT_TRUE(alerts.last()->tap("Open Data Folder"));
        ASSERT_TRUE(waitFor([&] { return alerts.last()->title == "View Application Data Files"; }));
        ASSERT_TRUE(alerts.last()->tap("OK"));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(given); }));
    };

    opener(3);  // xdg-open's "no program for it"
    openFromMenu();
    ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Folder Not Opened") == 1; }));
    EXPECT_TRUE(alerts.last()->message.contains(D + "/public")) << alerts.last()->message.toStdString();
    EXPECT_FALSE(sr->presentedViewController()) << "the viewer closes whatever the answer";

    opener(0);
    platform::LogCapture log;
    openFromMenu();
    EXPECT_EQ(QString::fromUtf8(readFile(given)), D + "/public");
    // Once the opener's answer is back, nothing more is said.
    ASSERT_TRUE(waitFor([&] { return log.contains(("Open file://" + D + "/public: 1").toStdString()); }));
    EXPECT_EQ(alerts.countTitled("Folder Not Opened"), 1);
    qputenv("PATH", path);
}

}  // namespace
