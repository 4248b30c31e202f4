// The traffic light's audio unit, route changes, interruptions, the accessory set-up and the
// layout by orientation.
#include <QBoxLayout>
#include <QFont>
#include <QLabel>
#include <QResizeEvent>

#include "audio/accessory/Ploverbox.h"
#include "audio/accessory/AccessoryState.h"
#include "core/hub/SharedState.h"
#include "audio/engine/AvHelper.h"
#include "core/hub/GeneratorPanel.h"
#include "meters/spl/MeterImageView.h"
#include "meters/trafficlight/SoundLevelControl.h"
#include "meters/trafficlight/TrafficLightRender.h"
#include "meters/trafficlight/TrafficLightSPL.h"
#include "platform/Log.h"

namespace {
// Enough for this file: each flag is read on its own, and no other data is published through it.
constexpr auto kRelaxed = std::memory_order_relaxed;
}

// A failed setup counts as an error only if no unit is running, so a second call while this
// screen's unit is up logs nothing.
void TrafficLightSPL::setupAudioUnits() {
    // Another screen's unit leaves this one blind: its host must have shut its own down.
    if (!audio_.setup() && !audio_.running()) platform::logf("traffic light: no audio unit of its own");
}

void TrafficLightSPL::shutdownAudioUnits() { audio_.shutdown(); }

void TrafficLightSPL::audioHardwareRouteChanged(const platform::Notification& n) { audio_.routeChanged(n); }

// audio_ does the stopping and restarting. This method only adds a log line for an interruption
// that ended without the resume option.
void TrafficLightSPL::handleAudioSessionInterruption(const platform::Notification& n) {
    const int type = n.userInfo.value(platform::kAudioSessionInterruptionTypeKey).toInt();
    const int option = n.userInfo.value(platform::kAudioSessionInterruptionOptionKey).toInt();
    audio_.interruption(n);
    if (type == platform::AudioSessionInterruptionTypeEnded &&
        option != platform::AudioSessionInterruptionOptionShouldResume)
        platform::logf("interruption ended without resume: the traffic light has no audio until it is shown again");
}

// Runs on the accessory's set-up notification, but configures the inputs a second later and checks
// again then: a screen closed or an accessory removed meanwhile gets no commands. The lambda
// captures this, so the wait is kept in ploverboxWait_ for doneButtonPressed and the destructor to
// cancel.
void TrafficLightSPL::setupPloverbox2() {
    if (!interface2Present.load(kRelaxed)) return;
    ploverboxWait_ = platform::afterDelay(1.0, [this] {
        if (closed_ || !interfaceAccessoryPresent.load(kRelaxed)) return;
        Ploverbox::configureLeftInput(false);
        Ploverbox::setOutputStereoMode(2);
        Ploverbox::setInputRoute(0);
        Ploverbox::setLineInputGain(slc()->inputGainRange);
        platform::logf("SLC setupPloverbox2: active=%d, pbxRagnge=%d", int(slc()->active), int(slc()->inputGainRange));
    });
}

void TrafficLightSPL::showLowSampleRateMessage() { AvHelper::showLowSampleRateMessage(); }

// ---- layout ----

void TrafficLightSPL::viewWillLayoutSubviews() {
    // Comes before the null check because it has its own. A resize can arrive before buildViews
    // has made the stack.
    adjustViewsForOrientation(GeneratorPanel::interfaceOrientation());
    if (!mainStackView_) return;
    // The light and the numbers sit side by side only when the screen is wider than high; a square
    // screen stacks them.
    mainStackView_->setDirection(width() > height() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void TrafficLightSPL::handleOrientationDidChange() {
    const int64_t o = GeneratorPanel::interfaceOrientation();
    if (o >= 1 && o <= 4) {
        // Until buildViews has made myView_, the whole screen's size stands in. An orientation
        // outside 1 to 4 keeps the sizes stored last.
        layoutScreenWidth = myView_ ? myView_->width() : width();
        layoutScreenHeight = myView_ ? myView_->height() : height();
        platform::logf("ZEZ azideru revaz handleOrientationDidChange: screenHt=%g, screenWid=%g", layoutScreenHeight,
                       layoutScreenWidth);
    } else {
        platform::logf("currentOrientation unknown");
    }
}

// Sets fonts by device, orientation and full-screen colour. The one null check covers the light's
// widgets too, since buildViews makes them before dbValue_.
void TrafficLightSPL::adjustViewsForOrientation(int64_t orientation) {
    if (!dbValue_) return;
    const bool tablet = isIPad.load(kRelaxed) != 0;
    const bool portrait = orientation == 1 || orientation == 2;
    const bool landscape = orientation == 3 || orientation == 4;
    if (portrait || landscape) {
        // Full-screen colour hides the lamp, so the number grows into its space: 400 points
        // instead of 110 on a tablet, 200 instead of 110 on a phone.
        int valueSize = 110;
        int labelSize = -1;  // unchanged
        if (tablet) {
            if (fullScreenColor_) {
                valueSize = 400;
                labelSize = 85;
            } else if (landscape) {
                labelSize = 24;
            }
        } else {
            valueSize = fullScreenColor_ ? 200 : 110;
            labelSize = fullScreenColor_ ? 42 : 36;
        }
        QFont f("Helvetica");
        f.setBold(true);
        f.setPointSize(valueSize);
        dbValue_->setFont(f);
        if (labelSize > 0) {
            f.setPointSize(labelSize);
            dbLabel_->setFont(f);
        }
    }
    // Outside the orientation test, so that a change of full-screen colour takes effect even while
    // the orientation is unknown. Hiding lightBox_ as well gives its share of the stack to the
    // number column.
    ringImage_->setVisible(!fullScreenColor_);
    trafficLight_->setVisible(!fullScreenColor_);
    lightBox_->setVisible(!fullScreenColor_);
}

// The new size is not needed: the layout reads width() and height() itself.
void TrafficLightSPL::viewWillTransitionToSize(QSize) { viewWillLayoutSubviews(); }

void TrafficLightSPL::resizeEvent(QResizeEvent* e) {
    ViewController::resizeEvent(e);
    viewWillLayoutSubviews();
}
