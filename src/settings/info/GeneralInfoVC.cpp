/*
 * Shows a fixed help text in a read-only page with Done and web buttons. The constructor builds
 * the widgets and wires the buttons, and viewDidLoad fills in the text, so the two steps must stay
 * in that order. Closing and opening the web page are left to the base class.
 */
#include "settings/info/GeneralInfoVC.h"

#include <QPushButton>
#include <QTextEdit>

#include "core/hub/GeneratorPanel.h"

// The page is built here rather than in viewDidLoad, so textView and the buttons exist as soon as
// the object does.
GeneralInfoVC::GeneralInfoVC(QWidget* parent) : InfoPageVC(parent) {
    setTitle("Info");
    setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    textView = buildPage();
    connect(doneButton, &QPushButton::clicked, this, [this] { dismissSelf(); });
    connect(webButton, &QPushButton::clicked, this, [this] { MerrowindButtonPressed(); });
}

// Plain text: the asterisks and blank lines are shown as written and are the only structure the
// reader sees.
QString GeneralInfoVC::generalHelpText() {
    // No section for a background file server or in-program video: this program has neither
    // control.
    return QStringLiteral(
        "*** Cloud File Storage\n"
        "Links Quorvex to your cloud storage, so that the files you save are copied there automatically.\n\n"
        "*** Auto-Save File Naming\n"
        "Opens the options for naming saved files automatically.\n\n"
        "***Global Audio Settings\n"
        "Opens the audio settings of this device: calibrator level, filters, bit depth, sample rates and "
        "output mode.\n\n"
        "*** Mailing List\n"
        "Sign up for news of hardware, sales and fixes. Your private information is never sold or published.\n\n"
        "***High Contrast Mode\n"
        "On: a bright interface. Off: a dark interface for dark venues.\n\n"
        "*** Preferred Units\n"
        "English units use feet and degrees Fahrenheit, metric units metres and degrees Celsius.\n\n"
        "*** Enable WiFi Control\n"
        "Lets an external system control Quorvex over the network through its control protocol. Anyone on "
        "your network can send it commands while it is on.\n\n"
        "*** Force English Language\n"
        "Shows the interface in English at the next start.\n\n"
        "*** Use ISO 8601 Date Format\n"
        "Writes dates in the international format, which sorts files by date.\n\n"
        "*** High Security Mode\n"
        "Files that Quorvex writes can be read only by your user account (file permissions 0600). The files "
        "are not encrypted.");
}

// Replaces whatever textView holds, so a caller that wants other text has to set it after this has
// run.
void GeneralInfoVC::viewDidLoad() {
    GeneratorPanel::fixLabels(this);
    textView->setPlainText(generalHelpText());
}

void GeneralInfoVC::MerrowindButtonPressed() { presentModulesPage(); }

void GeneralInfoVC::dismissSelf() { dismissPage(); }
