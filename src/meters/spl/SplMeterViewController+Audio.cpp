// The root meter's audio: the unit's set-up and shutdown, route changes, interruptions and
// the level read by the display timer.
#include <cmath>

#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/LevelConversions.h"
#include "audio/engine/MeasurementFilters.h"
#include "core/hub/GeneratorPanel.h"
#include "meters/spl/SplMeterRender.h"
#include "meters/spl/SplMeterServices.h"
#include "meters/spl/SplMeterViewController.h"
#include "platform/Alert.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"

// The unit may already run (viewDidLoad starts it first): the callback does the reset.
void SplMeterViewController::resetMeterFilter() { render_.filterResetRequest.store(1, std::memory_order_release); }

void SplMeterViewController::readInputGainSetting() { AvHelper::getInputGainSetting(); }

void SplMeterViewController::observeInterruptions() {
    observers_.add(platform::kAudioSessionInterruptionNotification,
                   [this](const platform::Notification& n) { handleAudioSessionInterruption(n); });
}

void SplMeterViewController::setNotif() {
    observers_.add("applicationWillResignActive", [this](const platform::Notification&) { deactivateView(); });
    // Covered by another screen, the meter leaves the unit to the screen in front.
    observers_.add("applicationDidBecomeActive", [this](const platform::Notification&) {
        if (audio_.inFront()) activateView();
    });
    observers_.add(platform::kAudioSessionRouteChangeNotification,
                   [this](const platform::Notification& n) { audioHardwareRouteChanged(n); });
}

void SplMeterViewController::setupAudioUnits() { audio_.setup(); }

void SplMeterViewController::shutdownAudioUnits() { audio_.shutdown(); }

void SplMeterViewController::startAudioRunning() {
    if (audioStarted_ || splmeter::appIsInBackground()) return;
    AvHelper::getRouteName();
    setupAudioUnits();
    startTimer();
    audioStarted_ = true;
}

void SplMeterViewController::setupSampleRate() {
    splSamplesPerBlock.store(int32_t(hwSampleRate.load(std::memory_order_relaxed) * 0.001), std::memory_order_relaxed);
}

void SplMeterViewController::showLowSampleRateMessage() { AvHelper::showLowSampleRateMessage(); }

void SplMeterViewController::activateView() {
    if (!audioStarted_) startAudioRunning();
    if (!audio_.running()) setupAudioUnits();
}

void SplMeterViewController::deactivateView() { shutdownAudioUnits(); }

void SplMeterViewController::audioHardwareRouteChanged(const platform::Notification& n) { audio_.routeChanged(n); }

void SplMeterViewController::handleAudioSessionInterruption(const platform::Notification& n) { audio_.interruption(n); }

void SplMeterViewController::updateSplData() {
    // A test file chosen or cleared is another input: its level and maximum start afresh, so
    // the file's maximum never stands for the sound card (nor the other way round).
    const int32_t changes = storedInputChanges.load();
    if (changes != storedInputChangesSeen_) {
        if (storedInputChangesSeen_ >= 0) {
            splRestartBlocks.store(3, std::memory_order_relaxed);
            resetMax();
        }
        storedInputChangesSeen_ = changes;
    }
    const double p = tickLevel_.take(fastMode(), platform::timerQueue().now());
    if (splmeter::splAutorangeHook(std::sqrt(splFastMeanSquare.load(std::memory_order_relaxed))))
        splRestartBlocks.store(3, std::memory_order_relaxed);
    currentDb_ = float(splDbFromRms(double(std::sqrt(float(p)))));
    if (currentDb_ > maxDb_) maxDb_ = currentDb_;
    if (maxResets_ != 0) {
        if (fastMode())
            maxResets_ = maxResets_ < 7 ? 0 : maxResets_ - 7;
        else
            maxResets_ -= 1;
        maxDb_ = currentDb_;
    }
}
