// The root meter's audio: the unit's set-up and shutdown, route changes, interruptions and
// the level read by the display timer.
#include <cmath>

#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/LevelConversions.h"
#include "audio/engine/MeasurementFilters.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "meters/spl/SplMeterRender.h"
#include "meters/spl/SplMeterServices.h"
#include "meters/spl/SplMeterViewController.h"
#include "platform/Alert.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"

void SplMeterViewController::resetMeterFilter() { resetWeightFilterL(); }

void SplMeterViewController::readInputGainSetting() { AvHelper::getInputGainSetting(); }

void SplMeterViewController::observeInterruptions() {
    observers_.add(platform::kAudioSessionInterruptionNotification,
                   [this](const platform::Notification& n) { handleAudioSessionInterruption(n); });
}

void SplMeterViewController::setNotif() {
    observers_.add("applicationWillResignActive", [this](const platform::Notification&) { deactivateView(); });
    observers_.add("applicationDidBecomeActive", [this](const platform::Notification&) { activateView(); });
    observers_.add(platform::kAudioSessionRouteChangeNotification,
                   [this](const platform::Notification& n) { audioHardwareRouteChanged(n); });
}

void SplMeterViewController::setupAudioUnits() {
    if (remoteIOUnit.load(std::memory_order_relaxed)) {
        platform::logf("audio unit already setup");
        return;
    }
    AvHelper::setAudioInputIsAvailable();
    AvHelper::setAudioSessionType();
    AvHelper::setBufferDuration(0.02f);
    const float rate = AvHelper::setNormalSampleRate();
    inputProc_.inputProc = splMeterRenderCallback;
    inputProc_.inputProcRefCon = this;
    AvHelper::SetupRemoteIOcallBack(inputProc_, rate);
    AvHelper::verifySelectedMicType();
    AvHelper::startAudioUnit();
    hwSampleRate_ = AvHelper::getSampleRate();
    unitIsRunning_ = 1;
    setupSampleRate();
}

void SplMeterViewController::shutdownAudioUnits() {
    if (!unitIsRunning_) return;
    // Returns after the last callback, which may still be using this screen.
    AvHelper::shutdownAudioUnit();
    unitIsRunning_ = 0;
}

void SplMeterViewController::startAudioRunning() {
    if (audioStarted_ || splmeter::appIsInBackground()) return;
    AvHelper::getRouteName();
    setupAudioUnits();
    startTimer();
    audioStarted_ = true;
}

void SplMeterViewController::setupSampleRate() {
    if (hwSampleRate.load(std::memory_order_relaxed) < 44100.0) showLowSampleRateMessage();
    splSamplesPerBlock.store(int32_t(hwSampleRate.load(std::memory_order_relaxed) * 0.001), std::memory_order_relaxed);
}

void SplMeterViewController::showLowSampleRateMessage() { AvHelper::showLowSampleRateMessage(); }

void SplMeterViewController::activateView() {
    if (!audioStarted_) startAudioRunning();
    if (!unitIsRunning_) setupAudioUnits();
}

void SplMeterViewController::deactivateView() { shutdownAudioUnits(); }

void SplMeterViewController::audioHardwareRouteChanged(const platform::Notification& n) {
    if (!unitIsRunning_) return;
    AvHelper::screenRouteChanged(n, prevRte_, [this] { shutdownAudioUnits(); }, [this] { setupAudioUnits(); });
}

void SplMeterViewController::handleAudioSessionInterruption(const platform::Notification& n) {
    AvHelper::screenInterruption(n, [this] { shutdownAudioUnits(); }, [this] { setupAudioUnits(); });
}

void SplMeterViewController::updateSplData() {
    const double p = takeAndClear(splPeakMeanSquare);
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
