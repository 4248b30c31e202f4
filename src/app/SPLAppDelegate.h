#pragma once
// The application delegate: turns the platform's lifecycle into the system's start-up,
// notifications and saves.
#include <functional>

#include <QVariantMap>

#include "platform/ui/Application.h"

class QApplication;
class SplMeterViewController;
namespace platform {
class Window;
struct ProgramOptions;
}  // namespace platform

class SPLAppDelegate : public platform::ApplicationDelegate {
public:
    // The delegate type's one-time initialisation (registers the defaults).
    static void initializeType();
    // The start-up routine; nothing sends it.
    static void startApp();
    // Builds the window and the root screen, launches, calls started (when given), and runs the loop.
    static int runApplication(QApplication& app, const platform::ProgramOptions& options,
                              const std::function<void()>& started = {});
    // The root screen of the running program (nullptr before runApplication).
    static SplMeterViewController* rootViewController();

    bool didFinishLaunching() override;
    void didBecomeActive() override;
    void willResignActive() override;
    void didEnterBackground() override;
    void willEnterForeground() override;
    void willTerminate() override;

    // The watch extension's request: "SPL" gets the fixed sample reply, anything else none.
    void handleWatchKitExtensionRequest(const QVariantMap& request,
                                        const std::function<void(const QVariantMap&)>& reply);
    // All four interface orientations.
    int supportedInterfaceOrientations() const { return 30; }

    platform::Window* window = nullptr;
    SplMeterViewController* viewController = nullptr;
};
