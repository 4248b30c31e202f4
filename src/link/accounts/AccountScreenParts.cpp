/*
 * Starts a screen's layout: hides the status bar, installs a vertical layout on the screen and
 * puts Done at the left of its first row, leaving the caller to connect the button.
 */
#include "link/accounts/AccountScreenParts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "platform/Localized.h"
#include "platform/ui/ViewController.h"

namespace accountscreens {

QHBoxLayout* makeTop(platform::ViewController* screen, QVBoxLayout*& outer, QPushButton*& done) {
    GeneratorPanel::hideStatusBarFor(screen);
    outer = new QVBoxLayout(screen);
    auto* bar = new QHBoxLayout;
    done = new QPushButton(platform::localized("Done"), screen);
    bar->addWidget(done);
    bar->addStretch();
    outer->addLayout(bar);
    return bar;
}

}  // namespace accountscreens
