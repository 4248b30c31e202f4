/*
 * Shows fixed instructions as a full-screen help page and opens the input list or the modules page
 * from its bar. The constructor builds the page through the base class, adds one button and
 * connects all three; viewDidLoad then fills the text view made there. An input list is created
 * anew for each press and tracked through a QPointer, which turns null if the list is destroyed
 * elsewhere.
 */
#include "settings/info/SpeakrerPopInfoViewController.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

#include "audio/screens/calibration/MicSelectorVC.h"

SpeakrerPopInfoViewController::SpeakrerPopInfoViewController(QWidget* parent) : InfoPageVC(parent) {
    setTitle("Speaker Polarity");
    setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    instructionsText = buildPage();
    inputButton = new QPushButton("Select Input", this);
    // Inserting at webButton's own index pushes that button one place right, so the bar reads
    // Done, stretch, Select Input, web button.
    bar_->insertWidget(bar_->indexOf(webButton), inputButton);
    // Tab follows the order of creation, which would put this button after the text; here it comes
    // straight after Done.
    setTabOrder(doneButton, inputButton);
    connect(doneButton, &QPushButton::clicked, this, [this] { SpeakerPopInfoDoneButtonPressed(); });
    connect(inputButton, &QPushButton::clicked, this, [this] { selectInputSource(); });
    connect(webButton, &QPushButton::clicked, this, [this] { launchSafariMerrowind(); });
}

QString SpeakrerPopInfoViewController::instructions() {
    return QStringLiteral(
        "How to test speaker polarity:\n\n"
        "1. Select the destination that plays the polarity test signal (or play the polarity test file from a "
        "USB stick on the system under test).\n"
        "2. Play the test signal through the speaker under test, one speaker at a time.\n"
        "3. Hold the microphone near that speaker.\n"
        "4. Adjust the signal for a mid-range peak on the level meter.\n"
        "5. After a few seconds the result shows as plus or minus.\n\n"
        "With a phone, holding it upside down points its microphone at the speaker.\n\n"
        "Correcting Polarity\n"
        "A speaker that reads the opposite of the others is wired in reverse: swap its wire connections.\n\n"
        "Anomalies\n"
        "Many makers wire the tweeter reversed against the woofer. Use the result of the main driver.\n\n"
        "Testing Surround Sound Speakers\n"
        "Send the polarity signal to each speaker of a 5.1 or larger system in turn.");
}

void SpeakrerPopInfoViewController::viewDidLoad() {
    QFont f("Helvetica");
    f.setPointSize(16);
    instructionsText->setFont(f);
    instructionsText->setPlainText(instructions());
    instructionsText->verticalScrollBar()->setValue(0);
}

// Returns the text to its top each time the page appears, wherever it was scrolled before.
void SpeakrerPopInfoViewController::viewDidAppear(bool) { instructionsText->verticalScrollBar()->setValue(0); }

void SpeakrerPopInfoViewController::selectInputSource() {
    // A list that is no longer presented is left over from an earlier press and is deleted before
    // its replacement takes over the pointer. One still presented is left alone here.
    if (inputList_ && !inputList_->presentingViewController()) inputList_->deleteLater();
    auto* list = new MicSelectorVC(false, this);
    list->hide();
    list->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    inputList_ = list;
    presentViewController(list, true);
}

void SpeakrerPopInfoViewController::launchSafariMerrowind() { presentModulesPage(); }

void SpeakrerPopInfoViewController::SpeakerPopInfoDoneButtonPressed() { dismissPage(); }
