#include "platform/ui/AlertDialogs.h"

#include <algorithm>
#include <deque>
#include <utility>

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {
// Alerts raised while the window is minimised, shown in order when it comes back.
std::vector<std::shared_ptr<Alert>>& waiting() {
    static std::vector<std::shared_ptr<Alert>> alerts;
    return alerts;
}
NotificationCenter::Token comeBackToken = 0;

// One alert dialog at a time: the others wait in order, none hidden behind another.
QPointer<QDialog> shownDialog;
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
    // The same alert raised again while away is shown once.
    for (const auto& a : alerts)
        if (a->title == alert->title && a->message == alert->message) return;
    if (alerts.empty())
        comeBackToken = NotificationCenter::defaultCenter().addObserver(kApplicationDidBecomeActiveNotification,
                                                                        [](const Notification&) {
                                                                            showWaitingAlerts();
                                                                        });
    alerts.push_back(alert);
    logf("Alert \"%s\" waits until the window is shown again", qPrintable(alert->title));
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

bool AlertDialogs::present(const std::shared_ptr<Alert>& alert) {
    Window* window = Window::shared();
    ViewController* top = window ? window->topViewController() : nullptr;
    if (!top) {
        logf("Alert \"%s\" not shown: no window", qPrintable(alert->title));
        return false;
    }
    if (Application::shared().state() == Application::State::Background) {
        waitForTheWindow(alert);
        return true;
    }
    if (shownDialog) {
        queued().push_back(alert);
        return true;
    }
    // The window, not the screen: a dialog inside the screens' scene would not block them.
    QWidget* parent = Window::dialogParent(top);
    auto* dialog = new QDialog(parent);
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
    for (size_t i = 0; i < alert->actions.size(); ++i) {
        auto* b = box->addButton(alert->actions[i].title, alert->actions[i].style == AlertAction::Style::Cancel
                                                              ? QDialogButtonBox::RejectRole
                                                              : QDialogButtonBox::AcceptRole);
        // Return never runs a destructive action.
        b->setAutoDefault(alert->actions[i].style != AlertAction::Style::Destructive);
        if (int(i) == confirming) b->setDefault(true);
        QObject::connect(b, &QPushButton::clicked, dialog, [alert, i, edits, dialog] {
            for (size_t k = 0; k < edits.size() && k < alert->textFields.size(); ++k)
                alert->textFields[k].text = edits[k]->text();
            dialog->close();
            if (alert->actions[i].handler) alert->actions[i].handler(*alert);
        });
    }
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
    return true;
}

}  // namespace platform
