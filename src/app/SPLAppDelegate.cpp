/*
 * Brings the application up, turns its lifecycle events into log lines, notifications and saves,
 * and runs the event loop. runApplication wires the subsystems before the defaults are registered,
 * then creates the window and root screen, stores both in the delegate and only afterwards
 * launches. The delegate is a function-local static, so it outlives the loop, and
 * rootViewController reaches it through a pointer that is null until runApplication sets it.
 */
#include "app/SPLAppDelegate.h"

#include <QApplication>
#include <QTimer>

#include "app/Subsystems.h"
#include "app/GeneratorPanelStartUp.h"
#include "generator/GeneratorState.h"
#include "meters/spl/SplMeterViewController.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgramOptions.h"
#include "platform/ui/Window.h"
#include "settings/SettingsScreens.h"

void SPLAppDelegate::initializeType() {
    static bool done = false;
    if (done) return;
    done = true;
    GeneratorPanel::setAppDefaults();
}

void SPLAppDelegate::startApp() { GeneratorPanelStartUp::initAppDelegateCommonCode(); }

// Needs window and viewController to be set already, as both are used without a null test. The
// common start-up runs before the root screen goes into the window, and the appearance calls come
// as a begin/end pair after the window is shown.
bool SPLAppDelegate::didFinishLaunching() {
    GeneratorPanelStartUp::initAppDelegateCommonCode();
    window->setRootViewController(viewController);
    window->keepGeometry();
    window->show();
    viewController->beginAppearance(true, false);
    viewController->endAppearance(true, false);
    return true;
}

void SPLAppDelegate::didBecomeActive() {
    platform::logf("applicationDidBecomeActive");
    platform::NotificationCenter::defaultCenter().post("applicationDidBecomeActive");
    GeneratorPanelStartUp::wakeFromBackground();
}

void SPLAppDelegate::willResignActive() {
    platform::logf("applicationWillResignActive");
    // The generator state goes into the defaults before they are synchronised; in the opposite
    // order that synchronisation would miss it.
    GeneratorState::saveToDefaults();
    platform::Defaults::standard().synchronize();
    platform::NotificationCenter::defaultCenter().post("applicationWillResignActive");
    GeneratorPanelStartUp::goToBackground();
}

void SPLAppDelegate::didEnterBackground() {
    platform::logf("applicationDidEnterBackground");
    platform::NotificationCenter::defaultCenter().post("applicationDidEnterBackground");
}

void SPLAppDelegate::willEnterForeground() { platform::logf("applicationWillEnterForeground"); }

void SPLAppDelegate::willTerminate() { platform::logf("doTerminationWork"); }

void SPLAppDelegate::handleWatchKitExtensionRequest(const QVariantMap& request,
                                                    const std::function<void(const QVariantMap&)>& reply) {
    if (request.value("request").toString() != "SPL") return;
    // The width of 3 pads short numbers with spaces: 103.0 gives "103.0dB", while 0.0 in the "min"
    // entry gives "LMin:   0dB".
    reply(QVariantMap{
        {"response", QString::asprintf("%3.1fdB", 103.0)},
        {"max", QString::asprintf("%3.0fdB", 106.0)},
        {"min", QString::asprintf("LMin: %3.0fdB", 0.0)},
        {"l50", QString::asprintf("L50: %3.0fdB", 0.0)},
        {"time", QString("Elapsed: %1").arg(GeneratorPanel::secondsToFullTimeField(0))},
        {"color", 0},
    });
}

namespace {
// Returns a reference to the pointer, so runApplication can assign through the call.
SPLAppDelegate*& runningDelegate() {
    static SPLAppDelegate* d = nullptr;
    return d;
}
}  // namespace

SplMeterViewController* SPLAppDelegate::rootViewController() {
    return runningDelegate() ? runningDelegate()->viewController : nullptr;
}

int SPLAppDelegate::runApplication(QApplication& app, const platform::ProgramOptions& options,
                                   const std::function<void()>& started) {
    // The subsystems' parts of the defaults are handed over before the first registration.
    connectSubsystems();
    initializeType();
    static SPLAppDelegate delegate;
    runningDelegate() = &delegate;
    auto* window = new platform::Window;
    delegate.window = window;
    registerSettingsScreens();
    delegate.viewController = new SplMeterViewController;
    auto& application = platform::Application::shared();
    application.setDelegate(&delegate);
    application.watchWindow(window);
    application.handleQuitSignals();
    application.launch();

    // A negative value means no timed quit. A value of 2 becomes 2000 ms, and 0 fires as soon as
    // the loop handles timers. The options are captured by copy, and the snapshot is taken before
    // quit.
    if (options.quitAfterSeconds >= 0) {
        QTimer::singleShot(int(options.quitAfterSeconds * 1000), &app, [window, options] {
            if (!options.snapshotPath.isEmpty()) window->snapshot(options.snapshotPath);
            platform::Application::shared().quit();
        });
    }
    // aboutToQuit is emitted before exec returns, so terminate runs while the window still exists.
    QObject::connect(&app, &QApplication::aboutToQuit, [] { platform::Application::shared().terminate(); });
    if (started) started();
    const int rc = app.exec();
    delete window;
    return rc;
}
