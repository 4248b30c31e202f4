/*
 * Shows a help page whose text depends on the interface generation present when the view loads.
 * The text is chosen once, so a page already open does not follow a change of interface. Its Done
 * button dismisses the page, which then deletes itself, so whoever presents it must not keep the
 * pointer.
 */
#include "audio/screens/accessory/ConfigInfoVC.h"

#include <QPushButton>

#include "audio/accessory/AccessoryState.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/HelpTextPage.h"

namespace {
// The panel type is a template parameter so that the requires checks depend on it: a helper the
// panel lacks then drops its call at compile time, where in a plain function it would be an error.
template <class P = GeneratorPanel>
void styleScreen(platform::ViewController* vc) {
    if constexpr (requires { P::hideStatusBarFor(vc); }) P::hideStatusBarFor(vc);
    if constexpr (requires { P::fixSetupScreenAppearanceForiOS7(vc); }) P::fixSetupScreenAppearanceForiOS7(vc);
}
}  // namespace

ConfigInfoVC::ConfigInfoVC(QWidget* parent) : platform::ViewController(parent) {}

// Static, like the first generation's text, so it can be read without creating a page.
QString ConfigInfoVC::secondGenerationText() {
    return QStringLiteral(
        "How to set up for use with other apps:\n\n"
        "These settings apply to the interface when Quorvex is not running. They stay in effect after you "
        "leave this module as long as no other module of Quorvex runs. They are stored in the interface's "
        "non-volatile memory as its new defaults and apply the next time it is plugged in.\n\n"
        "Turn off the features you do not use to save battery.\n\n"
        "Recording and playback: input mode Stereo, output mode Stereo.\n\n"
        "Headphone amplifier: output mode Stereo, Output Level Control on, phantom power (48 V) off.\n\n"
        "Microphone preamplifier: input mode Mic / Mono (balanced mono microphone input), then choose the "
        "mic gain and the phantom power your microphone needs.\n\n"
        "Line input ranges:\n"
        "  Low: -90 dBu to -18 dBu\n"
        "  Mid: -70 dBu to +8 dBu\n"
        "  High: -45 dBu to +40 dBu\n\n"
        "The mic hardware gain is set directly from its control.\n\n"
        "The optical output carries the signal of the analogue output at full level.");
}

QString ConfigInfoVC::firstGenerationText() {
    return QStringLiteral(
        "How to use:\n\n"
        "These settings apply to the interface when Quorvex is not running, and are stored in the interface "
        "as its new defaults.\n\n"
        "Line input ranges:\n"
        "  Low: -90 dBu to -18 dBu\n"
        "  Mid: -70 dBu to +8 dBu\n"
        "  High: -45 dBu to +40 dBu\n\n"
        "Nominal microphone ranges:\n"
        "  Low: 30 dB SPL to 105 dB SPL\n"
        "  High: 50 dB SPL to 130 dB SPL");
}

void ConfigInfoVC::viewDidLoad() {
    // The build comes first because it supplies the button and the text view that the members
    // point to; both are null until then.
    const auto page = HelpTextPage::build(this, interface2Present ? secondGenerationText() : firstGenerationText());
    doneButton = page.done;
    instructionsText = page.text;
    connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    styleScreen(this);
}

// Runs inside the button's own click signal. The deferred deletion lets that signal finish before
// the page and its child widgets are destroyed, which a direct delete would not.
void ConfigInfoVC::doneButtonPressed() {
    dismissViewController(true);
    // Each press of the info button makes a new page.
    deleteLater();
}
