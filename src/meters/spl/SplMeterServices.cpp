/*
 * Gives the meter one set of functions for questions to the hub, the accessory driver and the
 * link. Most calls forward to a global or read an atomic flag, while the settings screens and the
 * start-up routine are slots that other code fills through the returned reference.
 */
#include "meters/spl/SplMeterServices.h"

#include "audio/accessory/AccessoryState.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/SharedState.h"
#include "audio/accessory/Ploverbox.h"
#include "core/hub/GeneratorPanel.h"
#include "link/StreamComm.h"
#include "meters/spl/MeterImageView.h"

namespace splmeter {

SettingsScreens& settingsScreens() {
    // Built on first use, so registration does not depend on the order in which static objects are
    // initialised.
    static SettingsScreens screens;
    return screens;
}

std::function<void()>& startupRoutine() {
    static std::function<void()> routine;
    return routine;
}

QSizeF screenSize() { return GeneratorPanel::screenSize(); }

QString inputSourceText() {
    // Without a panel the source is empty, and a playing "a.wav" reads "File: a.wav"; with source
    // "Mic" it reads "File: a.wav · Mic".
    const QString source = sharedGeneratorPanel ? sharedGeneratorPanel->inputSourceText() : QString();
    // A WAV test input plays in place of the source, measured with the source's profile.
    if (storedInputLoaded.load(std::memory_order_relaxed) && storedInputEnabled.load(std::memory_order_relaxed))
        return source.isEmpty() ? QStringLiteral("File: %1").arg(storedInputName)
                                : QStringLiteral("File: %1 \u00b7 %2").arg(storedInputName, source);
    return source;
}

QString remoteStatsText() { return linkStatisticsText(); }

void updateBatteryLevel(MeterImageView* view) {
    if (!view) return;
    // Both the flag and the driver pointer must be set; otherwise a null image clears the dot.
    if (interface2Present.load(std::memory_order_relaxed) && accessoryDriver)
        view->setImage(accessoryDriver->currentBatteryLevelDotImage());
    else
        view->setImage(QImage());
}

// The leading :: picks the global function; without it this one would call itself.
bool splAutorangeHook(double rms) { return ::splAutorangeHook(rms); }

bool appIsInBackground() { return GeneratorPanel::appIsInBackground(); }

bool isTablet() { return isIPad.load(std::memory_order_relaxed) != 0; }

bool screenIsFourInch() { return ::screenIsFourInch.load(std::memory_order_relaxed) != 0; }
bool screenIsStandardIPhone() { return ::screenIsStandardIPhone.load(std::memory_order_relaxed) != 0; }
bool screenIsPlusClass() { return ::screenIsPlusClass.load(std::memory_order_relaxed) != 0; }

}  // namespace splmeter
