#pragma once
// Alerts and action sheets, shown on the top screen without blocking. Tests install a
// recording sink in place of the dialogs. The dialogs themselves lie with the window in the
// screens' part of the layer (AlertDialogs.h), so that its other parts can raise alerts
// without linking the widgets.
#include <functional>
#include <memory>
#include <vector>

#include <QString>

namespace platform {

class Alert;

struct AlertAction {
    enum class Style { Default, Cancel, Destructive };
    QString title;
    Style style = Style::Default;
    std::function<void(Alert&)> handler;
};

struct AlertTextField {
    QString placeholder;
    QString text;
    bool secure = false;
};

class Alert : public std::enable_shared_from_this<Alert> {
public:
    enum class Style { Alert, ActionSheet };

    static std::shared_ptr<Alert> make(const QString& title, const QString& message, Style style = Style::Alert);

    QString title;
    QString message;
    Style style = Style::Alert;
    std::vector<AlertAction> actions;
    std::vector<AlertTextField> textFields;

    Alert& addAction(const QString& title, AlertAction::Style style = AlertAction::Style::Default,
                     std::function<void(Alert&)> handler = {});
    Alert& addTextField(const QString& placeholder = {}, const QString& text = {}, bool secure = false);

    // Runs the action with that title (as a tap would) and closes the alert; false when none.
    bool tap(const QString& actionTitle);
    // Runs the action at that index, and the same action of every equal alert folded into
    // this one.
    void run(size_t actionIndex);
    // Closes the alert without running any action (what it asked about has gone); an alert
    // still waiting for the window is not shown. Equal alerts folded into it are shown.
    void dismiss();
    bool dismissed = false;

    // The action Return runs: the only plain action (with text fields the first plain one),
    // else the cancel action; never a destructive one; -1 for none.
    static int defaultActionIndex(const Alert& alert);
    // The action Esc runs: the cancel action, else the only action there is; -1 for none.
    static int cancelActionIndex(const Alert& alert);

    // The same question again: same kind, title, message and choices.
    bool sameAs(const Alert& other) const;
    // An equal alert raised while this one waits is shown as this one: a choice made here
    // runs its handlers too.
    void fold(const std::shared_ptr<Alert>& equal);
    size_t foldedCount() const { return folded_.size(); }

    // Shows it on the top screen of the window (or hands it to the installed sink). While the
    // window is minimised it waits and is shown when the window comes back. Returns false,
    // with a log line, when there is no window to show it on.
    static bool present(const std::shared_ptr<Alert>& alert);
    // Alerts waiting for the window.
    static int waitingCount();
    // Alerts waiting for the alert on show to close (one is shown at a time).
    static int queuedCount();
    static void dropWaitingForTesting();

private:
    friend class AlertDialogs;
    std::function<void()> closeDialog_;
    std::vector<std::shared_ptr<Alert>> folded_;
};

// Shows alerts as the window's dialogs; the window installs it when it is made.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual bool present(const std::shared_ptr<Alert>& alert) = 0;
    // The alert is not to be shown any more (dismissed while it waited).
    virtual void forget(const Alert* alert) = 0;
};
void setAlertPresenter(AlertPresenter* presenter);

class AlertSink {
public:
    virtual ~AlertSink() = default;
    virtual bool present(const std::shared_ptr<Alert>& alert) = 0;
};

// Installs a sink in place of the dialogs (nullptr restores them). Caller keeps ownership.
void setAlertSink(AlertSink* sink);
// The sink in use, or nullptr.
AlertSink* alertSink();

// Keeps every alert presented (tests).
class RecordingAlertSink : public AlertSink {
public:
    RecordingAlertSink() { setAlertSink(this); }
    ~RecordingAlertSink() override { setAlertSink(nullptr); }
    bool present(const std::shared_ptr<Alert>& alert) override {
        alerts.push_back(alert);
        return true;
    }
    std::shared_ptr<Alert> last() const { return alerts.empty() ? nullptr : alerts.back(); }
    int countTitled(const QString& title) const {
        int n = 0;
        for (const auto& a : alerts) n += a->title == title;
        return n;
    }
    std::vector<std::shared_ptr<Alert>> alerts;
};

}  // namespace platform
