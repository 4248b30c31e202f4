// Alerts shown as the window's dialogs, driven as a desktop user does: the keys go to the
// alert on show, clicks behind it do not reach the screen, the same question asked twice is
// asked once, and an alert raised while the window is away waits for it.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/WaitFor.h"
#include "platform/ui/Application.h"
#include "platform/Alert.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

QDialog* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

class AlertDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Application::shared().resetForTesting();
        root = new platform::ViewController;
        button = new QPushButton("Done", root);
        button->setGeometry(100, 100, 200, 60);
        QObject::connect(button, &QPushButton::clicked, [this] { ++screenClicks; });
        window.setRootViewController(root);
        window.resize(1024, 768);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        if (QDialog* d = shownDialog()) d->close();
        QCoreApplication::processEvents();
        platform::Alert::dropWaitingForTesting();
        platform::Application::shared().resetForTesting();
    }
    // An alert as the program raises them: a cancel and one plain choice, each counted.
    std::shared_ptr<platform::Alert> ask(int& confirmed, int& cancelled) {
        auto a = platform::Alert::make("Recall File", "Recall the saved levels?");
        a->addAction("Cancel", platform::AlertAction::Style::Cancel, [&](platform::Alert&) { ++cancelled; });
        a->addAction("Recall", platform::AlertAction::Style::Default, [&](platform::Alert&) { ++confirmed; });
        return a;
    }
    // A key pressed as the desktop delivers it: to the window that has the keyboard.
    static void press(Qt::Key key) {
        QWindow* keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard);
        QTest::keyClick(keyboard, key);
    }

    platform::Window window;
    platform::ViewController* root = nullptr;
    QPushButton* button = nullptr;
    int screenClicks = 0;
};

TEST_F(AlertDialogs, TheAlertTakesTheKeysReturnAndEscAnswerItAndClicksBehindItAreHeld) {
    const QPoint onButton = window.mapToWindow(button, QRectF(button->rect())).center().toPoint();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, onButton);
    ASSERT_EQ(screenClicks, 1) << "the click does not reach the screen even without an alert";

    struct Case {
        Qt::Key key;
        int confirmed, cancelled;
    };
    for (const Case c : {Case{Qt::Key_Return, 1, 0}, Case{Qt::Key_Escape, 0, 1}}) {
        SCOPED_TRACE(c.key == Qt::Key_Return ? "Return" : "Esc");
        int confirmed = 0, cancelled = 0;
        ASSERT_TRUE(platform::Alert::present(ask(confirmed, cancelled)));
        QDialog* d = nullptr;
        ASSERT_TRUE(waitFor([&] { return (d = shownDialog()) != nullptr; }));
        ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == d->windowHandle(); }))
            << "the keys stay with the window behind the alert";
        EXPECT_TRUE(d->isActiveWindow());

        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, onButton);
        EXPECT_EQ(screenClicks, 1) << "a click behind the alert reached the screen";

        press(c.key);
        ASSERT_TRUE(waitFor([&] { return shownDialog() == nullptr; }));
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_EQ(cancelled, c.cancelled);
    }
}

// Without a cancel, Esc leaves a question open; a notice's only choice is both keys' answer.
TEST_F(AlertDialogs, EscLeavesAQuestionWithoutCancelOpenAndClosesANotice) {
    int kept = 0, removed = 0;
    auto question = platform::Alert::make("Data Files", "Keep or remove the old files?");
    question->addAction("Keep", platform::AlertAction::Style::Default, [&](platform::Alert&) { ++kept; });
    question->addAction("Remove", platform::AlertAction::Style::Destructive, [&](platform::Alert&) { ++removed; });
    platform::Alert::present(question);
    ASSERT_TRUE(waitFor([] { return shownDialog() != nullptr; }));
    press(Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownDialog());
    EXPECT_EQ(kept + removed, 0);
    shownDialog()->close();
    ASSERT_TRUE(waitFor([] { return shownDialog() == nullptr; }));

    int ok = 0;
    auto notice = platform::Alert::make("WAV Data Cleared", "The recorded levels were removed.");
    notice->addAction("OK", platform::AlertAction::Style::Default, [&](platform::Alert&) { ++ok; });
    platform::Alert::present(notice);
    ASSERT_TRUE(waitFor([] { return shownDialog() != nullptr; }));
    ASSERT_TRUE(waitFor([] { return QGuiApplication::focusWindow() == shownDialog()->windowHandle(); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return shownDialog() == nullptr; }));
    EXPECT_EQ(ok, 1);
}

// The same question raised twice, while one is on show and while the window is away: asked
// once, and its answer runs every asker's handler.
TEST_F(AlertDialogs, EqualAlertsAreShownOnceAndTheAnswerRunsEveryHandler) {
    struct Case {
        const char* name;
        bool whileAway;
    };
    for (const Case c : {Case{"one on show", false}, Case{"window away", true}}) {
        SCOPED_TRACE(c.name);
        auto& app = platform::Application::shared();
        app.resetForTesting();
        app.launch();
        if (c.whileAway) app.resignActive();  // on the way to being minimised
        int confirmed = 0, cancelled = 0;
        platform::Alert::present(ask(confirmed, cancelled));
        platform::Alert::present(ask(confirmed, cancelled));
        if (c.whileAway) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(shownDialog()) << "shown while the window is not active";
            EXPECT_EQ(platform::Alert::waitingCount(), 1);
            app.becomeActive();
        }
        ASSERT_TRUE(waitFor([] { return shownDialog() != nullptr; }));
        ASSERT_TRUE(waitFor([] { return QGuiApplication::focusWindow() == shownDialog()->windowHandle(); }));
        EXPECT_EQ(platform::Alert::queuedCount(), 0);
        press(Qt::Key_Return);
        ASSERT_TRUE(waitFor([] { return shownDialog() == nullptr; }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(shownDialog()) << "the same alert came again";
        EXPECT_EQ(confirmed, 2);
        EXPECT_EQ(cancelled, 0);
    }
}

// The first asker's alert withdrawn (what it asked about has gone): the other asker's
// question is still put.
TEST_F(AlertDialogs, AnEqualAlertIsShownWhenTheOneItWasFoldedIntoIsWithdrawn) {
    int confirmed = 0, cancelled = 0;
    auto first = ask(confirmed, cancelled);
    platform::Alert::present(first);
    platform::Alert::present(ask(confirmed, cancelled));
    ASSERT_TRUE(waitFor([] { return shownDialog() != nullptr; }));
    first->dismiss();
    ASSERT_TRUE(waitFor([] {
        return shownDialog() != nullptr && QGuiApplication::focusWindow() == shownDialog()->windowHandle();
    }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return shownDialog() == nullptr; }));
    EXPECT_EQ(confirmed, 0);
    EXPECT_EQ(cancelled, 1);
}

}  // namespace
