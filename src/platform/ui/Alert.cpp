/*
 * Builds alerts and hands them to an installed receiver, the sink taking precedence over the
 * presenter. Both are process-wide pointers, so one must be set before an alert is presented. A
 * choice can be run by its title, and dismissing withdraws the alert from the presenter before
 * closing its dialog.
 */
#include "platform/ui/Alert.h"

#include <utility>

#include "platform/Log.h"

namespace platform {

namespace {
// Neither pointer is owned here: the installed object must outlive its use or be replaced with
// null.
AlertSink* installedSink = nullptr;
AlertPresenter* installedPresenter = nullptr;
}  // namespace

void setAlertPresenter(AlertPresenter* presenter) { installedPresenter = presenter; }

void setAlertSink(AlertSink* sink) { installedSink = sink; }
AlertSink* alertSink() { return installedSink; }

std::shared_ptr<Alert> Alert::make(const QString& title, const QString& message, Style style) {
    auto a = std::make_shared<Alert>();
    a->title = title;
    a->message = message;
    a->style = style;
    return a;
}

Alert& Alert::addAction(const QString& t, AlertAction::Style s, std::function<void(Alert&)> handler) {
    actions.push_back({t, s, std::move(handler)});
    return *this;
}

Alert& Alert::addTextField(const QString& placeholder, const QString& text, bool secure) {
    textFields.push_back({placeholder, text, secure});
    return *this;
}

bool Alert::tap(const QString& actionTitle) {
    for (auto& a : actions) {
        // With duplicate titles only the first match runs; a match without a handler still counts
        // as tapped.
        if (a.title != actionTitle) continue;
        if (a.handler) a.handler(*this);
        return true;
    }
    return false;
}

void Alert::dismiss() {
    dismissed = true;
    if (installedPresenter) installedPresenter->forget(this);
    // The callback is emptied before it runs, so a nested or repeated dismiss cannot close twice.
    if (closeDialog_) std::exchange(closeDialog_, nullptr)();
}

int Alert::defaultActionIndex(const Alert& alert) {
    // Typed text is confirmed by Return; elsewhere Return only dismisses.
    if (!alert.textFields.empty())
        for (size_t i = 0; i < alert.actions.size(); ++i)
            if (alert.actions[i].style == AlertAction::Style::Default) return int(i);
    // For Cancel, then Default, this gives 0 without text fields; with one, the loop above gives
    // 1.
    for (size_t i = 0; i < alert.actions.size(); ++i)
        if (alert.actions[i].style == AlertAction::Style::Cancel) return int(i);
    return -1;
}

bool Alert::present(const std::shared_ptr<Alert>& alert) {
    if (installedSink) return installedSink->present(alert);
    if (installedPresenter) return installedPresenter->present(alert);
    logf("Alert \"%s\" not shown: no window", qPrintable(alert->title));
    return false;
}

}  // namespace platform
