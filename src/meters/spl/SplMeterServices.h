#pragma once
// What the root meter asks of the hub, the accessory driver and the wireless link, gathered in
// one place: where a service is not part of the program yet, the answer here is what the
// program without it would give (no accessory, no link).
#include <functional>

#include <QSizeF>
#include <QString>

class MeterImageView;
namespace platform {
class ViewController;
}

namespace splmeter {

// The settings screens the meter opens: the settings library lies above the meters, so it
// registers them at start-up (registerSettingsScreens).
struct SettingsScreens {
    // The microphone-calibration settings menu (the wrench menu's "Settings").
    std::function<platform::ViewController*()> calibrationMenu;
    // The speaker-polarity page of the information screen.
    std::function<platform::ViewController*(platform::ViewController* parent)> speakerPolarity;
};
SettingsScreens& settingsScreens();

// The start-up routine, which lies in the start-up library above the meters: the start-up
// registers it (connectSubsystems), and the meter asks for it in case no launch handler ran.
std::function<void()>& startupRoutine();

// The hub's screen size in points (width, height).
QSizeF screenSize();
// Range-label text of the current input.
QString inputSourceText();
// The wireless link's statistics text; empty without a link.
QString remoteStatsText();
// Shows the accessory battery dot in the view, or clears it.
void updateBatteryLevel(MeterImageView* view);
// One accessory auto-range step with the fast rms; true when it changed a range.
bool splAutorangeHook(double rms);
bool appIsInBackground();
bool isTablet();
// Phone screen classes of the platform identification.
bool screenIsFourInch();
bool screenIsStandardIPhone();
bool screenIsPlusClass();

}  // namespace splmeter
