#pragma once
// The hub: class operations of start-up, settings, platform identification, formatting and
// alerts; its one instance is the generator's pop-up panel.
#include <QString>

class GeneratorPanel {
public:
    GeneratorPanel();
    ~GeneratorPanel();

    // Start-up, settings and lifecycle.
    static void initAppDelegateCommonCode();
    static void setAppDefaults();
    static void createDocumentsDir(const QString& relativePath);
    static void getAppDefaults();
    static void wakeFromBackground();
    static void goToBackground();
    static void checkHost();
    static int iOSMajorVer();
    static bool appIsInBackground();

    bool appIsInTheBackground = false;
};
