/*
 * Shows the generator's help text and closes it again. The constructor only hands the parent on;
 * viewDidLoad builds the page, keeps its button and text pointers and connects the button.
 * Pressing it dismisses the page and schedules its deletion, so an instance must be created with
 * new, and its creator must not use the pointer once the page has been closed.
 */
#include "generator/screen/GenInfoViewController.h"

#include <QPushButton>

#include "core/hub/GeneratorPanel.h"
#include "core/ui/HelpTextPage.h"

GenInfoViewController::GenInfoViewController(QWidget* parent) : platform::ViewController(parent) {}

// Static, so the text can be read without building a page. The burst paragraph describes what
// genRenderFrames does: it runs bursts only when length and period are both non-zero, so 10 ms and
// 2 s sound for 10 ms out of every 2 s. A change to that rule needs a change here.
QString GenInfoViewController::helpText() {
    // Adjacent literals are joined with nothing between them, so each piece needs its own trailing
    // space or line break.
    return QStringLiteral(
        "How to use Generator:\n\n"
        "--Select the test signal\n"
        "The signal buttons select a sine, square, white-noise or pink-noise test signal.\n\n"
        "--Set the frequency\n"
        "The Octave button engages the outer ring, which picks octave frequencies. The 1/3 button makes the "
        "frequencies stop on exact third-octave points. The Fine button engages the inner ring, which sets any "
        "frequency. In the landscape layout the slider, the stepper, the spot buttons and the frequency field do "
        "the same. In noise mode the Full button selects full-band noise and the Octave button octave-band "
        "limited noise.\n\n"
        "--Output Control\n"
        "Mono sends the signal to both channels. Right or Left send different signals to each channel: two "
        "different sines, or uncorrelated noise. With sine or square on both channels at the same frequency a "
        "phase offset can be set for the right channel. Balanced sends a pseudo-balanced signal, with the right "
        "channel 180 degrees out of phase.\n\n"
        "--Sweeps\n"
        "The sweep start and end frequency and the sweep time are set in the landscape layout. A sweep runs once "
        "or continuously; the four preset buttons start a stored sweep, and Save stores the current one.\n\n"
        "--Set the level\n"
        "The fader at the bottom sets the output level. Each test signal has its own level setting.\n\n"
        "--Remote Control\n"
        "The Wi-Fi indicator belongs to the remote-control option, which needs the companion application; from "
        "it this generator can be controlled over Wi-Fi.\n\n"
        "--Burst Mode\n"
        "A non-zero burst length in ms and repetition rate in seconds enable bursts: the signal is on for the "
        "burst time and off until the repeat time. 0 in either disables them. Bursts are best used at higher "
        "frequencies such as 4000 Hz, so that clipping artefacts are not audible.\n\n"
        "No signal?\n"
        "Check that the output is switched on, the level fader is up, and the desktop's output volume is up and "
        "not muted.\n\n"
        "--Bluetooth and network audio\n"
        "To play through a Bluetooth or network audio device, choose it as the output in the desktop's sound "
        "settings. When the audio stutters, turn on the 44.1 kHz sample-rate limit in the global audio settings. "
        "The device's own volume control sets its level. To return to the normal output, choose it again in the "
        "sound settings.\n\n"
        "Measurement modules that need tightly coupled input and output cannot be fixed for stutter on such "
        "devices: the transfer-function, impulse-response and latency measurements, and the line-output "
        "calibration.");
}

void GenInfoViewController::viewDidLoad() {
    // Until this has run, doneButton and instructionsText are null.
    const auto page = HelpTextPage::build(this, helpText());
    doneButton = page.done;
    instructionsText = page.text;
    // With this as the context object, Qt drops the connection when the controller is destroyed,
    // so the lambda cannot run on a dead pointer.
    connect(doneButton, &QPushButton::clicked, this, [this] { genInfoDoneButtonPressed(); });
    GeneratorPanel::hideStatusBarFor(this);
}

void GenInfoViewController::genInfoDoneButtonPressed() {
    // Dismissal comes first, while the object is certainly still alive.
    dismissViewController(true);
    // This runs inside the button's clicked signal. Deleting at once would destroy the controller
    // while its own handler is still on the stack; deleteLater waits for the event loop.
    deleteLater();
}
