// File names and unique paths, the cleaned text, date texts, the alert helpers and the
// microphone-permission alert.
#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QTest>
#include <QPushButton>
#include <QPointer>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimeZone>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "support/desktop/FakeTimerQueue.h"
#include "support/files/TempDataDir.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "platform/Alert.h"
#include "platform/ui/Application.h"
#include "platform/Log.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/WaitFor.h"

namespace {

// Checks GeneratorPanel's helpers for file names, texts, dates and sample rates, its alerts and
// its microphone permission check. The cases share process-wide state: isoDatesEnabled,
// startupDone and the replaceable permission requester, which TearDown puts back after each case.
// Alerts are read from a RecordingAlertSink, or found as real dialogs under a shown Window once
// Application has been reset and launched. Work handed to the main thread arrives only while
// events are processed, so cases that wait for it run the event loop.
class FileNamesAlertsTest : public ::testing::Test {
protected:
    // Some cases install requesters that hold references to their own locals. Left in place, one
    // would be called by a later case after those locals are gone. The requester put back here
    // grants at once.
    void TearDown() override {
        isoDatesEnabled = false;
        startupDone = 0;
        GeneratorPanel::recordPermissionRequester() = [](std::function<void(bool)> answer) { answer(true); };
    }
    // A failed ASSERT in a helper returns from the helper only, so the calling case would go on
    // without the file.
    void touch(const QString& name) {
        QFile f(dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString in(const QString& name) const { return dir.path() + "/" + name; }
    // The condition is asked once more after the loop, so one that comes true in the last pass
    // before the 5 seconds run out still counts. It runs many times and must have no side effects.
    static bool spinUntil(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    TempDataDir dir;
};

TEST_F(FileNamesAlertsTest, SanitizeFileName) {
    EXPECT_EQ(GeneratorPanel::sanitizeFileName("a/b:c?.txt"), "a_b_c_.txt");
    // The literal holds seven characters after C++ unescaping and gives seven underscores: each
    // one is replaced singly, and runs are not merged.
    EXPECT_EQ(GeneratorPanel::sanitizeFileName("\\%*|\"<>"), "_______");
}

TEST_F(FileNamesAlertsTest, UniquePaths) {
    EXPECT_EQ(GeneratorPanel::generateValidAndUniqueFilePath(in("Data.txt")), in("Data.txt"));
    touch("Data.txt");
    // The counter goes before the extension and takes the first free number: 1 while only Data.txt
    // exists, 2 once Data (1).txt is there too.
    EXPECT_EQ(GeneratorPanel::generateValidAndUniqueFilePath(in("Data.txt")), in("Data (1).txt"));
    touch("Data (1).txt");
    EXPECT_EQ(GeneratorPanel::generateValidAndUniqueFilePath(in("Data.txt")), in("Data (2).txt"));
    touch("Report");
    EXPECT_EQ(GeneratorPanel::generateValidAndUniqueFilePath(in("Report")), in("Report (1)"));
    // Only the last component is cleaned.
    EXPECT_EQ(GeneratorPanel::generateValidAndUniqueFilePath(in("x:y.wav")), in("x_y.wav"));
    // A last component that is empty, a dot entry or holds a line break is refused, not repaired.
    // The empty result is the only sign of it.
    for (const QString& bad : {in(".."), in("."), in(""), in("a\nb"), QString("..")})
        EXPECT_TRUE(GeneratorPanel::generateValidAndUniqueFilePath(bad).isEmpty()) << qPrintable(bad);
}

TEST_F(FileNamesAlertsTest, SanitizeString) {
    // Spaces and punctuation are dropped here, where sanitizeFileName puts underscores.
    EXPECT_EQ(GeneratorPanel::sanitizeString("  Hello, World!  "), "HelloWorld");
    EXPECT_EQ(GeneratorPanel::sanitizeString("Café"), "Caf%C3%A9");
    EXPECT_EQ(GeneratorPanel::sanitizeString(QString(60, 'a')), QString(50, 'a'));
    // The cut never leaves part of an escape, nor part of one character's escapes.
    EXPECT_EQ(GeneratorPanel::sanitizeString(QString(49, 'b') + "é"), QString(49, 'b'));
    // Escaped, é takes six characters, so 47 + 6 = 53 passes the limit of 50. A plain cut at 50
    // would keep %C3, a whole escape but only half of the character, so both escapes go.
    EXPECT_EQ(GeneratorPanel::sanitizeString(QString(47, 'b') + "é"), QString(47, 'b'));
    // 44 + 6 = 50 fits exactly, so nothing is cut.
    EXPECT_EQ(GeneratorPanel::sanitizeString(QString(44, 'b') + "é"), QString(44, 'b') + "%C3%A9");
    EXPECT_EQ(GeneratorPanel::sanitizeString(QString()), "");
    EXPECT_EQ(GeneratorPanel::sanitizeString("日本 1"), "%E6%97%A5%E6%9C%AC1");
}

TEST_F(FileNamesAlertsTest, DateTexts) {
    // U+202F is the narrow no-break space that some locales put before AM or PM, and U+00A0 the
    // ordinary no-break space. Both must come out as plain spaces.
    const QString nbsp = QString("3:07") + QChar(0x202F) + "PM" + QChar(0x00A0) + "x";
    EXPECT_EQ(GeneratorPanel::sanitizeDateString(nbsp), "3:07 PM x");

    // In this mode the text does not depend on the machine's locale, so whole strings can be
    // compared.
    isoDatesEnabled = true;
    const QDateTime paris(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone(3600));
    EXPECT_EQ(GeneratorPanel::localizedDateAndTime(paris), "2024-03-05T14:07:09+01:00");
    const QDateTime utc(QDate(2024, 3, 5), QTime(13, 7, 9), Qt::UTC);
    EXPECT_EQ(GeneratorPanel::localizedDateAndTime(utc), "2024-03-05T13:07:09Z");
    // The offset is -19800 seconds. It must keep its half hour and carry one sign for both parts:
    // -05:30.
    const QDateTime west(QDate(2024, 3, 5), QTime(8, 0, 0), QTimeZone(-(5 * 3600 + 30 * 60)));
    EXPECT_EQ(GeneratorPanel::verboseDateString(west), "2024-03-05T08:00:00-05:30");

    isoDatesEnabled = false;
    // This text follows the machine's locale, so only properties that hold in all of them are
    // checked.
    const QString local = GeneratorPanel::localizedDateAndTime(paris);
    EXPECT_FALSE(local.isEmpty());
    EXPECT_FALSE(local.contains(QChar(0x202F)));
    platform::LogCapture log;
    EXPECT_TRUE(GeneratorPanel::localizedDateAndTime(QDateTime()).isNull());
    EXPECT_TRUE(log.contains("** null date from"));
}

TEST_F(FileNamesAlertsTest, AlertWithDismissAction) {
    platform::RecordingAlertSink sink;
    GeneratorPanel::showAlertWithTitle("Title", "Message");
    // Stops the case here on failure, because the last alert is dereferenced next.
    ASSERT_EQ(sink.alerts.size(), 1u);
    const auto& a = *sink.last();
    EXPECT_EQ(a.title, "Title");
    EXPECT_EQ(a.message, "Message");
    EXPECT_EQ(a.style, platform::Alert::Style::Alert);
    ASSERT_EQ(a.actions.size(), 1u);
    EXPECT_EQ(a.actions[0].title, "Dismiss");
    EXPECT_EQ(a.actions[0].style, platform::AlertAction::Style::Cancel);

    // From another thread the alert moves to the main thread.
    std::thread([] { GeneratorPanel::showAlertWithTitle("Later", {}); }).join();
    // No events have been processed since the thread ended, so a count of 0 shows that the alert
    // was queued for the main thread and not presented on the worker.
    EXPECT_EQ(sink.countTitled("Later"), 0);
    EXPECT_TRUE(spinUntil([&] { return sink.countTitled("Later") == 1; }));
}

TEST_F(FileNamesAlertsTest, AlertsRaisedWhileMinimisedWaitForTheWindowAndShowOnce) {
    auto& app = platform::Application::shared();
    app.resetForTesting();
    // The application object and the waiting alerts belong to the whole process. Leftovers from an
    // earlier case would change the counts below.
    platform::Alert::dropWaitingForTesting();
    platform::Window window;
    auto* root = new platform::ViewController;
    window.setRootViewController(root);
    window.show();
    app.launch();
    EXPECT_EQ(GeneratorPanel::topViewControllerForAlert(), root);
    app.enterBackground();
    EXPECT_EQ(GeneratorPanel::topViewControllerForAlert(), nullptr);
    GeneratorPanel::showAlertWithTitle("Download Failed", "x");
    GeneratorPanel::showAlertWithTitle("Download Failed", "x");  // the same one again
    platform::Alert::present(platform::Alert::make("Server Stopped", "y"));
    EXPECT_TRUE(window.findChildren<QDialog*>().isEmpty());
    // Three alerts were raised, but the repeated Download Failed is kept once, which leaves two.
    EXPECT_EQ(platform::Alert::waitingCount(), 2);

    app.enterForeground();
    // The waiting list empties as soon as the app is in front, although the dialogs then appear
    // one by one. A count of 0 does not mean that each alert has been seen.
    EXPECT_EQ(platform::Alert::waitingCount(), 0);
    // Then one at a time, in the order raised: the next when the one in front closes.
    QStringList titles;
    for (int i = 0; i < 2; ++i) {
        std::vector<QDialog*> shown;
        // The list is rebuilt at each poll and takes visible dialogs only, because a closed dialog
        // can still be a child of the window until it is deleted.
        ASSERT_TRUE(waitFor([&] {
            shown.clear();
            for (QDialog* d : window.findChildren<QDialog*>())
                if (d->isVisible()) shown.push_back(d);
            return !shown.empty();
        }));
        EXPECT_EQ(shown.size(), 1u);
        titles << shown.front()->windowTitle();
        shown.front()->close();
    }
    EXPECT_EQ(titles, QStringList({"Download Failed", "Server Stopped"}));
    for (QDialog* d : window.findChildren<QDialog*>()) delete d;
    app.resetForTesting();
}

TEST_F(FileNamesAlertsTest, ReturnInATextAlertConfirmsTheTypedTextAndElsewhereOnlyDismisses) {
    auto& app = platform::Application::shared();
    app.resetForTesting();
    platform::Window window;
    window.setRootViewController(new platform::ViewController);
    window.show();
    app.launch();
    // Presents the alert, types into its text field if it has one, presses Return and waits for
    // the dialog to go. The QPointer turns null only when the dialog is destroyed, so hiding it
    // would not be enough.
    const auto pressReturnIn = [&](const std::shared_ptr<platform::Alert>& alert) {
        EXPECT_TRUE(platform::Alert::present(alert));
        QPointer<QDialog> dialog = window.findChild<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
        if (!dialog) return;
        QWidget* target = dialog;
        if (auto* edit = dialog->findChild<QLineEdit*>()) {
            QTest::keyClicks(edit, "Hall B");
            target = edit;
        }
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return dialog.isNull(); }, 2000));
    };

    QString saved;
    bool cancelled = false;
    auto named = platform::Alert::make("Save File", "Name");
    named->addTextField("name");
    // Cancel is added first here and second in the question below, so a Return key that simply
    // took the first action would fail both checks.
    named->addAction("Cancel", platform::AlertAction::Style::Cancel, [&](platform::Alert&) { cancelled = true; });
    named->addAction("Save", platform::AlertAction::Style::Default,
                     [&](platform::Alert& a) { saved = a.textFields[0].text; });
    pressReturnIn(named);
    EXPECT_EQ(saved, "Hall B");
    EXPECT_FALSE(cancelled);

    // Without text to confirm, Return keeps to the cancel action, never a destructive one.
    bool deleted = false;
    cancelled = false;
    auto question = platform::Alert::make("Delete File?", "x");
    question->addAction("Delete", platform::AlertAction::Style::Destructive, [&](platform::Alert&) { deleted = true; });
    question->addAction("Cancel", platform::AlertAction::Style::Cancel, [&](platform::Alert&) { cancelled = true; });
    pressReturnIn(question);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(deleted);
    app.resetForTesting();
}

TEST_F(FileNamesAlertsTest, AnAlertIsAModalDialogOfTheWindowSoTheScreensWaitForIt) {
    auto& app = platform::Application::shared();
    app.resetForTesting();
    platform::Window window;
    auto* root = new platform::ViewController;
    window.setRootViewController(root);
    window.show();
    app.launch();
    bool tapped = false;
    auto alert = platform::Alert::make("Apply?", "x");
    alert->addAction("Apply", platform::AlertAction::Style::Default, [&](platform::Alert&) { tapped = true; });
    ASSERT_TRUE(platform::Alert::present(alert));
    // A dialog of a screen lives in the screens' scene and lets clicks through to them.
    QPointer<QDialog> dialog = window.findChild<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isModal());
    // Qt keeps input from the application's other windows while this dialog is the active modal
    // widget.
    EXPECT_EQ(QApplication::activeModalWidget(), dialog.data());
    QPushButton* apply = nullptr;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == "Apply") apply = b;
    ASSERT_NE(apply, nullptr);
    // The handler runs inside click(), so tapped is checked at once, while the dialog's deletion
    // needs the event loop.
    apply->click();
    EXPECT_TRUE(tapped);
    EXPECT_TRUE(waitFor([&] { return dialog.isNull(); }, 2000));
    // The keys go back to the window.
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }, 2000));
    app.resetForTesting();
}

TEST_F(FileNamesAlertsTest, RefusalOnTheMainThreadShowsOneAlert) {
    platform::RecordingAlertSink sink;
    startupDone = 1;
    GeneratorPanel::recordPermissionRequester() = [](std::function<void(bool)> answer) { answer(false); };
    platform::LogCapture log;
    GeneratorPanel::checkMicPermission();
    EXPECT_TRUE(spinUntil([&] { return sink.countTitled("Microphone Access Denied") == 1; }));
    // The count by title could hide an alert with another title, so the total is checked too.
    EXPECT_EQ(sink.alerts.size(), 1u);
    EXPECT_TRUE(log.contains(" MIC PERM NOT GRANTED"));
    EXPECT_EQ(sink.last()->message,
              "This program needs access to the microphone.\n\nAllow microphone access for Quorvex in the desktop's "
              "privacy settings (or its sandbox's permissions), and make sure the input device is not muted in the "
              "desktop's sound settings.");
    ASSERT_EQ(sink.last()->actions.size(), 1u);
    EXPECT_EQ(sink.last()->actions[0].title, "OK");
    EXPECT_FALSE(micPermissionAlertShowing.load());
}

TEST_F(FileNamesAlertsTest, RefusalFromAWorkerThread) {
    platform::RecordingAlertSink sink;
    startupDone = 1;
    // Declared outside the requester so that the case can join it; destroying a thread that is
    // still joinable ends the program.
    std::thread worker;
    std::atomic<bool> answered{false};
    GeneratorPanel::recordPermissionRequester() = [&](std::function<void(bool)> answer) {
        // The answer callback is copied because the requester's parameter is gone once it returns,
        // while the thread may still be running.
        worker = std::thread([answer, &answered] {
            answer(false);
            answered = true;
        });
    };
    GeneratorPanel::checkMicPermission();
    // Events are processed before the join, so the main thread is not blocked if the answer needs
    // it.
    EXPECT_TRUE(spinUntil([&] { return answered.load() && sink.countTitled("Microphone Access Denied") == 1; }));
    worker.join();
    EXPECT_FALSE(micPermissionAlertShowing.load());
}

TEST_F(FileNamesAlertsTest, PermissionNotAskedBeforeStartup) {
    platform::RecordingAlertSink sink;
    bool asked = false;
    GeneratorPanel::recordPermissionRequester() = [&](std::function<void(bool)> answer) {
        asked = true;
        answer(false);
    };
    startupDone = 0;
    GeneratorPanel::checkMicPermission();
    EXPECT_FALSE(asked);
    startupDone = 1;
    GeneratorPanel::checkMicPermission();
    // Checked with no wait: past startup, the requester is called before checkMicPermission
    // returns.
    EXPECT_TRUE(asked);
}

TEST_F(FileNamesAlertsTest, DerivedSampleRates) {
    FakeTimerQueue clock;
    // With one second gone by, a sample count is also a rate in samples per second. The clock then
    // stands still, so all four calls measure over the same second.
    clock.advance(1.0);
    EXPECT_EQ(GeneratorPanel::deriveSampleRateFromSamples(8999), 8000.0f);
    EXPECT_EQ(GeneratorPanel::deriveSampleRateFromSamples(44099), 44100.0f);
    // The result is not simply the nearest rate: 45000 is 900 above 44100 and 3000 below 48000,
    // yet it gives 48000.
    EXPECT_EQ(GeneratorPanel::deriveSampleRateFromSamples(45000), 48000.0f);
    EXPECT_EQ(GeneratorPanel::deriveSampleRateFromSamples(48000), 48000.0f);
}

}  // namespace
