/*
 * Runs the application's life cycle as a state machine: NotRunning, Inactive, Active, back to
 * Inactive, Background and at last Terminated. Each step checks the state it may start from and
 * otherwise does nothing, so a repeated call has no effect. Steps after launch set the new state,
 * call the delegate and then post the notification, so both see the new state. The watched window
 * drives it when it is minimised, restored or closed.
 */
#include "platform/Application.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QEvent>
#include <QUrl>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace platform {

Application& Application::shared() {
    static Application* app = new Application;  // lives until the process ends
    return *app;
}

void Application::launch() {
    if (state_ != State::NotRunning) return;
    state_ = State::Inactive;
    if (delegate_) delegate_->didFinishLaunching();
    becomeActive();
}

void Application::becomeActive() {
    if (state_ != State::Inactive) return;
    state_ = State::Active;
    if (delegate_) delegate_->didBecomeActive();
    NotificationCenter::defaultCenter().post(kApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
    if (state_ != State::Active) return;
    state_ = State::Inactive;
    if (delegate_) delegate_->willResignActive();
    NotificationCenter::defaultCenter().post(kApplicationWillResignActiveNotification);
}

void Application::enterBackground() {
    // Background is reached through Inactive, so an active program first reports that it resigns.
    if (state_ == State::Active) resignActive();
    if (state_ != State::Inactive) return;
    state_ = State::Background;
    if (delegate_) delegate_->didEnterBackground();
    NotificationCenter::defaultCenter().post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (state_ != State::Background) return;
    state_ = State::Inactive;
    if (delegate_) delegate_->willEnterForeground();
    NotificationCenter::defaultCenter().post(kApplicationWillEnterForegroundNotification);
    becomeActive();
}

void Application::terminate() {
    if (state_ == State::NotRunning || state_ == State::Terminated) return;
    // An active program thus reports three steps on quitting: resign, background, terminate. One
    // already in the background reports just the last.
    enterBackground();
    state_ = State::Terminated;
    if (delegate_) delegate_->willTerminate();
    NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
}

void Application::watchWindow(QWidget* window) { window->installEventFilter(this); }

bool Application::eventFilter(QObject* watched, QEvent* event) {
    // Maximising also arrives here; enterForeground() ignores it unless the state is Background.
    if (event->type() == QEvent::WindowStateChange) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isMinimized())
            enterBackground();
        else
            enterForeground();
    } else if (event->type() == QEvent::Close) {
        terminate();
    }
    // The event goes on to the window, which still handles it itself.
    return QObject::eventFilter(watched, event);
}

void Application::setIdleTimerDisabled(bool disabled) {
    // No screensaver inhibit on the desktop yet; the request is kept and logged.
    if (disabled != idleTimerDisabled_) logf("idle timer %s", disabled ? "disabled" : "enabled");
    idleTimerDisabled_ = disabled;
}

bool Application::openURL(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

// Goes back to the start without telling the delegate or observers; window filters stay installed.
void Application::resetForTesting() {
    state_ = State::NotRunning;
    delegate_ = nullptr;
    idleTimerDisabled_ = false;
}

}  // namespace platform
