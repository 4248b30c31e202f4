/*
 * Holds an alert's choices and routes the alert to whoever shows it: the installed sink if there
 * is one, else the window's presenter. A choice comes back as an action index through run(), which
 * also answers the equal alerts folded into this one. dismiss() closes without an answer and
 * presents the folded alerts again. The two installed pointers are plain globals that own nothing.
 */
#include "platform/Alert.h"

#include <utility>

#include "platform/Log.h"

namespace platform {

namespace {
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
    for (size_t i = 0; i < actions.size(); ++i) {
        // With two actions of the same title the first one runs.
        if (actions[i].title != actionTitle) continue;
        run(i);
        return true;
    }
    return false;
}

void Alert::run(size_t actionIndex) {
    if (actionIndex >= actions.size()) return;
    // Taken first: a handler may raise the same alert again.
    const auto others = std::exchange(folded_, {});
    if (auto& h = actions[actionIndex].handler) h(*this);
    for (const auto& other : others) {
        // A handler that ran just before may have dismissed this one.
        if (other->dismissed) continue;
        // Copied before the handler runs, so it reads the text typed into the alert that was
        // shown. The index fits alerts that sameAs() found equal, since it compares the actions in
        // order.
        other->textFields = textFields;
        other->run(actionIndex);
    }
}

bool Alert::sameAs(const Alert& other) const {
    if (style != other.style || title != other.title || message != other.message ||
        actions.size() != other.actions.size() || textFields.size() != other.textFields.size())
        return false;
    for (size_t i = 0; i < actions.size(); ++i)
        if (actions[i].title != other.actions[i].title || actions[i].style != other.actions[i].style) return false;
    return true;
}

void Alert::fold(const std::shared_ptr<Alert>& equal) {
    // Folded into itself, an alert would run its handler twice and keep itself alive through its
    // own pointer.
    if (equal && equal.get() != this) folded_.push_back(equal);
}

void Alert::dismiss() {
    dismissed = true;
    if (installedPresenter) installedPresenter->forget(this);
    // Emptied before the call, so a dismiss() reached from within the closing finds nothing left
    // to close.
    if (closeDialog_) std::exchange(closeDialog_, nullptr)();
    // The others who asked the same still want their answer.
    for (const auto& other : std::exchange(folded_, {}))
        if (!other->dismissed) present(other);
}

int Alert::defaultActionIndex(const Alert& alert) {
    // The one plain choice is what Return confirms (typed text: the first that takes it);
    // among several plain choices Return picks none of them and only dismisses.
    int plain = -1, plainCount = 0;
    for (size_t i = 0; i < alert.actions.size(); ++i)
        if (alert.actions[i].style == AlertAction::Style::Default && plainCount++ == 0) plain = int(i);
    // OK and Retry, both Default, give plain 0 and plainCount 2; without text fields the search
    // goes on to a cancel action.
    if (plainCount == 1 || (plainCount > 1 && !alert.textFields.empty())) return plain;
    for (size_t i = 0; i < alert.actions.size(); ++i)
        if (alert.actions[i].style == AlertAction::Style::Cancel) return int(i);
    return -1;
}

int Alert::cancelActionIndex(const Alert& alert) {
    for (size_t i = 0; i < alert.actions.size(); ++i)
        if (alert.actions[i].style == AlertAction::Style::Cancel) return int(i);
    // A lone OK is also what Esc picks.
    return alert.actions.size() == 1 ? 0 : -1;
}

bool Alert::present(const std::shared_ptr<Alert>& alert) {
    if (installedSink) return installedSink->present(alert);
    if (installedPresenter) return installedPresenter->present(alert);
    logf("Alert \"%s\" not shown: no window", qPrintable(alert->title));
    return false;
}

}  // namespace platform
