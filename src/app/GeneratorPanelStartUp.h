#pragma once
// The start-up library's part of the hub: the start-up routine and launch steps, which bring
// up every subsystem. The shared instance is of this type, so it is every part of the hub at
// once; the meter reaches the routine through the start-up's registration (connectSubsystems).
#include <functional>

#include "generator/panel/GeneratorPanelPopUp.h"

class GeneratorPanelStartUp : public GeneratorPanelPopUp {
public:
    // The start-up routine; runs once per launch whoever asks first.
    static void initAppDelegateCommonCode();
    static void wakeFromBackground();
    static void goToBackground();
    // An older start-up pair that nothing invokes: startApp loads the settings, then
    // doStartupAppWork 1.5 s later brings up the audio session, the accessory driver and the
    // input sources and schedules the desktop notice. Both do nothing once the start-up
    // routine has run.
    static void startApp();
    static void doStartupAppWork();
    // Loading the settings into the shared state.
    static void getAppDefaults();
    static void renameAllBinFiles();
    // Forgets that start-up ran (tests).
    static void resetStartupForTesting();
    // Runs inside start-up step 14 (building the input-source list), for re-entry tests.
    static std::function<void()>& onInputSourceList();
};
