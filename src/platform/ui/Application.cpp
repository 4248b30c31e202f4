/*
 * Runs the application's life cycle as a small state machine and connects it to the window, Unix
 * signals, the screensaver and the desktop's URL opener. Window events and quit signals end in the
 * same transition methods, which change the state, then tell the delegate, then post a
 * notification. Launch has to come first, since the transitions do nothing while the state is
 * NotRunning. Opening a URL is separate from the state: it goes to an installed hook or else to an
 * xdg-open process whose result arrives later through a callback.
 */
#include "platform/ui/Application.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QEvent>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/desktop/ScreenSaverInhibitor.h"

namespace platform {

Application& Application::shared() {
    static Application* app = new Application;  // lives until the process ends
    return *app;
}

void Application::launch() {
    // Only the first call launches. If the delegate terminates the application inside
    // didFinishLaunching, the state is no longer Inactive and becomeActive below does nothing.
    if (state_ != State::NotRunning) return;
    state_ = State::Inactive;
    if (delegate_) delegate_->didFinishLaunching();
    becomeActive();
}

bool Application::step(State from, State to, void (ApplicationDelegate::*tell)(), const QString& notice) {
    if (state_ != from) return false;
    // The state changes before the delegate hears of it, so a delegate that reads the state or
    // asks for another transition is judged against the new one.
    state_ = to;
    if (delegate_) (delegate_->*tell)();
    NotificationCenter::defaultCenter().post(notice);
    return true;
}

void Application::becomeActive() {
    step(State::Inactive, State::Active, &ApplicationDelegate::didBecomeActive,
         kApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
    step(State::Active, State::Inactive, &ApplicationDelegate::willResignActive,
         kApplicationWillResignActiveNotification);
}

void Application::enterBackground() {
    // Background is reached only from Inactive, so an active application resigns first and the
    // delegate gets both calls in order.
    if (state_ == State::Active) resignActive();
    step(State::Inactive, State::Background, &ApplicationDelegate::didEnterBackground,
         kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (step(State::Background, State::Inactive, &ApplicationDelegate::willEnterForeground,
             kApplicationWillEnterForegroundNotification))
        becomeActive();
}

void Application::terminate() {
    if (state_ == State::NotRunning || state_ == State::Terminated) return;
    // From Active this gives willResignActive, didEnterBackground, then willTerminate; from
    // Background it does nothing and only willTerminate follows.
    enterBackground();
    state_ = State::Terminated;
    if (delegate_) delegate_->willTerminate();
    NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
    ScreenSaverInhibitor::shared().release();
}

void Application::quit() {
    terminate();
    QCoreApplication::quit();
}

namespace {
int gSignalPipe[2] = {-1, -1};
void onQuitSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: one byte into the pipe.
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}
}  // namespace

void Application::handleQuitSignals() {
    if (gSignalPipe[0] >= 0) return;
    // Non-blocking at both ends: a full pipe cannot stall the signal handler, and the draining
    // loop ends when the pipe is empty instead of hanging the main loop. The pipe must exist
    // before the handlers are installed, as they write to it.
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        logf("no quit-signal pipe: %s", strerror(errno));
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {}
        logf("quit signal: orderly quit");
        quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void Application::watchWindow(QWidget* window) { window->installEventFilter(this); }

bool Application::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        auto* w = static_cast<QWidget*>(watched);
        // Maximising also sends this event; enterForeground then does nothing, because the state
        // is not Background.
        if (w->isMinimized())
            enterBackground();
        else
            enterForeground();
    } else if (event->type() == QEvent::Close) {
        terminate();
    }
    return QObject::eventFilter(watched, event);
}

void Application::setIdleTimerDisabled(bool disabled) {
    if (disabled != idleTimerDisabled_) logf("idle timer %s", disabled ? "disabled" : "enabled");
    idleTimerDisabled_ = disabled;
    // The desktop's screensaver stands in for the idle timer.
    if (disabled)
        ScreenSaverInhibitor::shared().inhibit(QStringLiteral("Quorvex"), QStringLiteral("Measuring sound levels"));
    else
        ScreenSaverInhibitor::shared().release();
}

namespace {
std::mutex openerLock;
Application::UrlOpener& openerHook() {
    static Application::UrlOpener o;
    return o;
}
// A desktop opener still running this long has handed the address to a program that holds it
// (xdg-open waits for some browsers to end).
constexpr int kOpenerHeldMs = 3000;

void openWithDesktop(const QUrl& url, std::function<void(bool)> done) {
    auto* process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Shared by the copies of tell held in the three connections below, so done runs at most once.
    // If xdg-open exits with code 3 after 5 seconds, the timer has already reported true at 3
    // seconds; the late failure is only logged and the process object deleted.
    auto told = std::make_shared<bool>(false);
    auto tell = [told, done = std::move(done)](bool ok) {
        if (std::exchange(*told, true)) return;
        if (done) done(ok);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError e) {
        // A process that failed to start never emits finished, so this branch has to report and
        // delete it itself.
        if (e != QProcess::FailedToStart) return;  // the other errors end in finished
        logf("xdg-open could not be started");
        tell(false);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, tell, url](int code, QProcess::ExitStatus st) {
        const bool ok = st == QProcess::NormalExit && code == 0;
        if (!ok) logf("xdg-open did not open %s (status %d)", qPrintable(url.toString()), code);
        tell(ok);
        process->deleteLater();
    });
    // Not killed when held: the opener ends with the program it started.
    QTimer::singleShot(kOpenerHeldMs, process, [tell] { tell(true); });
    process->start(QStringLiteral("xdg-open"),
                   {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
}
}  // namespace

void Application::setUrlOpener(UrlOpener opener) {
    std::lock_guard<std::mutex> g(openerLock);
    openerHook() = std::move(opener);
}

void Application::openURL(const QString& url, std::function<void(bool)> done) {
    UrlOpener hook;
    {
        std::lock_guard<std::mutex> g(openerLock);
        // Copied under the lock and called outside it, so an opener may itself call setUrlOpener
        // without deadlocking.
        hook = openerHook();
    }
    if (hook)
        hook(QUrl(url), std::move(done));
    else
        openWithDesktop(QUrl(url), std::move(done));
}

bool Application::openURL(const QString& url) {
    if (!QUrl(url).isValid()) return false;
    openURL(url, {});
    return true;
}

void Application::resetForTesting() {
    state_ = State::NotRunning;
    delegate_ = nullptr;
    idleTimerDisabled_ = false;
    ScreenSaverInhibitor::shared().resetForTesting();
}

}  // namespace platform
