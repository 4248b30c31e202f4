/*
 * Shows a scrollable page of rich text under a Done button. viewDidLoad builds the widgets and
 * fills the browser from helpText, which is static and so can be read without a page; Done
 * dismisses the page.
 */
#include "meters/trafficlight/TrafficLightInfoVC.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "platform/Localized.h"

TrafficLightInfoVC::TrafficLightInfoVC(QWidget* parent) : platform::ViewController(parent) {}

QString TrafficLightInfoVC::helpText() {
    // The adjacent literals join into one HTML string, so a tag left open in one carries on into
    // the next. The four time zones named here match TrafficLightModel::kZones and must change
    // with it.
    return "<h2>How to use ZEZ Azideru Revaz</h2>"
           "<h3>Trigger levels</h3>"
           "<p>The green, yellow and red trigger levels switch on their lights when the sound level reaches "
           "them. Each of up to four time zones of the day has its own three levels.</p>"
           "<h3>Decay</h3>"
           "<p>The decay mode is Fast, Slow or one of the Leq modes. An Leq is the level averaged linearly over "
           "its time, as venues often require. For an Leq mode above 5 seconds the main screen counts the "
           "elapsed time up to the chosen Leq time.</p>"
           "<h3>Weighting</h3>"
           "<p>The weighting is unweighted, A or C (or one of the low octave bands). A-weighting is the usual "
           "choice.</p>";
}

void TrafficLightInfoVC::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    doneButton = new QPushButton(platform::localized("Done"), this);
    top->addStretch();
    top->addWidget(doneButton);
    outer->addLayout(top);
    infoTextView = new QTextBrowser(this);
    infoTextView->setHtml(helpText());
    // Stretch 1 gives the text the height that the button row leaves.
    outer->addWidget(infoTextView, 1);
    connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
}

void TrafficLightInfoVC::doneButtonPressed() { dismissViewController(true); }
