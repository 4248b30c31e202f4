#pragma once
// The application lifecycle: launch, active, inactive, background, terminate. The window's
// shown/minimised/closed events drive it (focus changes do not).
#include <functional>

#include <QObject>
#include <QString>

#include "platform/ApplicationNotifications.h"

class QUrl;
class QWidget;

namespace platform {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching() { return true; }
    virtual void didBecomeActive() {}
    virtual void willResignActive() {}
    virtual void didEnterBackground() {}
    virtual void willEnterForeground() {}
    virtual void willTerminate() {}
};

class Application : public QObject {
    Q_OBJECT
public:
    enum class State { NotRunning, Inactive, Active, Background, Terminated };

    static Application& shared();

    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    ApplicationDelegate* delegate() const { return delegate_; }
    State state() const { return state_; }

    // Launch: did-finish-launching, then did-become-active.
    void launch();
    // Each moves the state on, calls the delegate and posts the platform notification;
    // a call that does not fit the current state does nothing.
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    // Resign, background and terminate in that order from wherever the application is.
    void terminate();
    // The orderly quit: terminate, then the event loop ends. Ctrl+Q and the signals below use it.
    void quit();
    // SIGINT, SIGTERM and SIGHUP run the orderly quit from the main loop (through a pipe the
    // handler writes one byte into). Call once the application object exists.
    void handleQuitSignals();

    // Follows the window: minimised → background, restored → active, closed → terminate.
    void watchWindow(QWidget* window);

    // The screen never dims by itself while set.
    void setIdleTimerDisabled(bool disabled);
    bool idleTimerDisabled() const { return idleTimerDisabled_; }

    // Hands a URL to the desktop (web pages, mail); returns whether it was handed over (a
    // program that then fails to open it is only logged).
    bool openURL(const QString& url);
    // The same, telling done on the main thread whether a program took it: false when the
    // desktop's opener could not start or answered that nothing opens it; true when it
    // answered so, or still runs after a few seconds (the program it started holds it).
    void openURL(const QString& url, std::function<void(bool)> done);
    // Tests: stands in for the desktop's opener (empty restores xdg-open).
    using UrlOpener = std::function<void(const QUrl&, std::function<void(bool)>)>;
    static void setUrlOpener(UrlOpener opener);

    // Tests: back to not running.
    void resetForTesting();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One step of the life cycle: from `from` only, to `to`, the delegate told, then notice posted.
    bool step(State from, State to, void (ApplicationDelegate::*tell)(), const QString& notice);

    ApplicationDelegate* delegate_ = nullptr;
    State state_ = State::NotRunning;
    bool idleTimerDisabled_ = false;
};

}  // namespace platform
