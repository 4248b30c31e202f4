/*
 * Fills the shared table of screen factories, so code that includes none of these classes can
 * create the screens when it needs them.
 */
#include "settings/SettingsScreens.h"

#include "meters/spl/SplMeterServices.h"
#include "settings/SPLGraphCalibrationSettings.h"
#include "settings/info/SpeakrerPopInfoViewController.h"

void registerSettingsScreens() {
    auto& screens = splmeter::settingsScreens();
    screens.calibrationMenu = [] { return new SPLGraphCalibrationSettings; };
    screens.speakerPolarity = [](platform::ViewController* parent) {
        return new SpeakrerPopInfoViewController(parent);
    };
}
