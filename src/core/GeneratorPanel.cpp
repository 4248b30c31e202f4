/*
 * Gives the panel's lifecycle and settings entry points their bodies; the empty ones change
 * nothing, and the two queries read shared state.
 */
#include "core/GeneratorPanel.h"

#include "core/SharedState.h"

GeneratorPanel::GeneratorPanel() = default;
GeneratorPanel::~GeneratorPanel() = default;

void GeneratorPanel::initAppDelegateCommonCode() {}
void GeneratorPanel::setAppDefaults() {}
void GeneratorPanel::createDocumentsDir(const QString&) {}
void GeneratorPanel::getAppDefaults() {}
void GeneratorPanel::wakeFromBackground() {}
void GeneratorPanel::goToBackground() {}
void GeneratorPanel::checkHost() {}
int GeneratorPanel::iOSMajorVer() { return iosMajorVersion; }
// With no shared panel the answer is false, because the pointer is tested before the flag.
bool GeneratorPanel::appIsInBackground() { return sharedGeneratorPanel && sharedGeneratorPanel->appIsInTheBackground; }
