#include "platform/ui/AlertDialogs.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/Application.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {
// Alerts raised while the window is not active, shown in order when it is again.
std::vector<std::shared_ptr<Alert>>& waiting() {
    static std::vector<std::shared_ptr<Alert>> alerts;
    return alerts;
}
NotificationCenter::Token comeBackToken = 0;

// The shown alert's dialog: Esc runs its cancel (a notice's only choice); without one Esc
// leaves it open, as a click outside would.
class AlertDialog : public QDialog {
public:
    using QDialog::QDialog;
    std::shared_ptr<Alert> alert;
    std::function<void()> cancel;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            e->accept();
            if (cancel) cancel();
            return;
        }
        QDialog::keyPressEvent(e);
    }
};

// One alert dialog at a time: the others wait in order, none hidden behind another.
QPointer<AlertDialog> shownDialog;
std::deque<std::shared_ptr<Alert>>& queued() {
    static std::deque<std::shared_ptr<Alert>> alerts;
    return alerts;
}
void showNextQueued() {
    while (!shownDialog && !queued().empty()) {
        auto next = queued().front();
        queued().pop_front();
        if (!next->dismissed) Alert::present(next);
    }
}

void showWaitingAlerts() {
    NotificationCenter::defaultCenter().removeObserver(comeBackToken);
    comeBackToken = 0;
    std::vector<std::shared_ptr<Alert>> alerts;
    alerts.swap(waiting());
    for (const auto& a : alerts) Alert::present(a);
}

void waitForTheWindow(const std::shared_ptr<Alert>& alert) {
    auto& alerts = waiting();
    if (alerts.empty())
        comeBackToken = NotificationCenter::defaultCenter().addObserver(kApplicationDidBecomeActiveNotification,
                                                                        [](const Notification&) {
                                                                            showWaitingAlerts();
                                                                        });
    alerts.push_back(alert);
    logf("Alert \"%s\" waits until the window is active again", qPrintable(alert->title));
}

// An equal alert already on show or waiting takes this one in: the question is asked once
// and its answer runs every handler.
bool foldIntoEqual(const std::shared_ptr<Alert>& alert) {
    auto into = [&](const std::shared_ptr<Alert>& a) {
        if (!a || a == alert || a->dismissed || !a->sameAs(*alert)) return false;
        a->fold(alert);
        logf("Alert \"%s\" raised again: shown once", qPrintable(alert->title));
        return true;
    };
    if (shownDialog && into(shownDialog->alert)) return true;
    for (const auto& a : waiting())
        if (into(a)) return true;
    for (const auto& a : queued())
        if (into(a)) return true;
    return false;
}
}  // namespace

AlertDialogs& AlertDialogs::shared() {
    static AlertDialogs dialogs;
    return dialogs;
}

void AlertDialogs::forget(const Alert* alert) {
    auto& alerts = waiting();
    alerts.erase(std::remove_if(alerts.begin(), alerts.end(), [alert](const auto& a) { return a.get() == alert; }),
                 alerts.end());
    auto& next = queued();
    next.erase(std::remove_if(next.begin(), next.end(), [alert](const auto& a) { return a.get() == alert; }),
               next.end());
}

int Alert::waitingCount() { return int(waiting().size()); }
int Alert::queuedCount() { return int(queued().size()); }
void Alert::dropWaitingForTesting() {
    NotificationCenter::defaultCenter().removeObserver(comeBackToken);
    comeBackToken = 0;
    waiting().clear();
    queued().clear();
}

namespace {
// A choice made on the dialog: the typed texts go to the alert, the dialog closes, then the
// choice's handlers run (they may raise the next alert).
void choose(AlertDialog* dialog, size_t action) {
    const std::shared_ptr<Alert> alert = dialog->alert;
    const auto edits = dialog->findChildren<QLineEdit*>();
    for (qsizetype k = 0; k < edits.size() && size_t(k) < alert->textFields.size(); ++k)
        alert->textFields[size_t(k)].text = edits[k]->text();
    dialog->close();
    alert->run(action);
}
}  // namespace

bool AlertDialogs::present(const std::shared_ptr<Alert>& alert) {
    Window* window = Window::shared();
    ViewController* top = window ? window->topViewController() : nullptr;
    if (!top) {
        logf("Alert \"%s\" not shown: no window", qPrintable(alert->title));
        return false;
    }
    if (foldIntoEqual(alert)) return true;
    // Minimised, or on the way there or back: shown once the window is in front again.
    const auto state = Application::shared().state();
    if (state == Application::State::Background || state == Application::State::Inactive) {
        waitForTheWindow(alert);
        return true;
    }
    if (shownDialog) {
        queued().push_back(alert);
        return true;
    }
    // The window, not the screen: a dialog inside the screens' scene would not block them.
    QWidget* parent = Window::dialogParent(top);
    auto* dialog = new AlertDialog(parent);
    dialog->alert = alert;
    shownDialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Keys go back to the window once the alert is gone (without a window manager nobody
    // hands the focus back, and the window's shortcuts would wait for a click).
    QObject::connect(dialog, &QObject::destroyed, parent, [parent] {
        parent->window()->activateWindow();
        QTimer::singleShot(0, parent, [] { showNextQueued(); });
    });
    dialog->setWindowTitle(alert->title);
    auto* layout = new QVBoxLayout(dialog);
    auto* titleLabel = new QLabel(alert->title, dialog);
    titleLabel->setTextFormat(Qt::PlainText);
    QFont f = titleLabel->font();
    f.setBold(true);
    titleLabel->setFont(f);
    layout->addWidget(titleLabel);
    if (!alert->message.isEmpty()) {
        auto* msg = new QLabel(alert->message, dialog);
        msg->setTextFormat(Qt::PlainText);
        msg->setWordWrap(true);
        layout->addWidget(msg);
    }
    std::vector<QLineEdit*> edits;
    for (size_t i = 0; i < alert->textFields.size(); ++i) {
        auto* e = new QLineEdit(alert->textFields[i].text, dialog);
        e->setPlaceholderText(alert->textFields[i].placeholder);
        if (alert->textFields[i].secure) e->setEchoMode(QLineEdit::Password);
        layout->addWidget(e);
        edits.push_back(e);
    }
    // More than two choices stack, as an action sheet's do (a row of them outgrows a small window).
    const bool stacked = alert->style == Alert::Style::ActionSheet || alert->actions.size() > 2;
    auto* box = new QDialogButtonBox(stacked ? Qt::Vertical : Qt::Horizontal, dialog);
    const int confirming = Alert::defaultActionIndex(*alert);
    QWidget* keys = edits.empty() ? nullptr : edits.front();
    for (size_t i = 0; i < alert->actions.size(); ++i) {
        auto* b = box->addButton(alert->actions[i].title, alert->actions[i].style == AlertAction::Style::Cancel
                                                              ? QDialogButtonBox::RejectRole
                                                              : QDialogButtonBox::AcceptRole);
        // Return never runs a destructive action.
        b->setAutoDefault(alert->actions[i].style != AlertAction::Style::Destructive);
        if (int(i) == confirming) {
            b->setDefault(true);
            if (!keys) keys = b;
        }
        QObject::connect(b, &QPushButton::clicked, dialog, [dialog, i] { choose(dialog, i); });
    }
    if (const int cancel = Alert::cancelActionIndex(*alert); cancel >= 0)
        dialog->cancel = [dialog, cancel] { choose(dialog, size_t(cancel)); };
    layout->addWidget(box);
    alert->closeDialog_ = [d = QPointer<QDialog>(dialog)] {
        if (d) d->close();
    };
    dialog->setModal(true);
    // Never wider than the window it belongs to (a small window keeps its menus inside).
    if (window) {
        const int most = std::max(240, window->width() - 16);
        dialog->setMaximumWidth(most);
        for (auto* label : dialog->findChildren<QLabel*>()) label->setWordWrap(true);
        dialog->adjustSize();
    }
    dialog->open();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) dialog->raise();  // above the window
    // The keyboard goes to the alert, Return to its default choice (a window manager that
    // does not hand the focus to a new dialog would leave the keys with the screen behind).
    dialog->activateWindow();
    if (!keys && !box->buttons().isEmpty()) keys = box->buttons().front();
    if (keys) keys->setFocus(Qt::ActiveWindowFocusReason);
    return true;
}

}  // namespace platform
