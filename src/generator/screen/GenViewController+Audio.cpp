// The generator screen's audio: building and tearing down the unit, activation, route
// changes, interruptions, the second-model accessory and the level readout.
#include <cmath>

#include <QLabel>

#include "audio/accessory/Ploverbox.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/engine/InputSums.h"
#include "core/hub/SharedState.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/LevelConversions.h"
#include "audio/engine/MeasurementFilters.h"
#include "core/hub/GeneratorPanel.h"
#include "generator/GeneratorState.h"
#include "generator/screen/GenRingView.h"
#include "generator/screen/GenViewController.h"
#include "platform/Log.h"

void GenViewController::setupAudioUnits() {
    if (setupAudioUnitsRunning_ || unitIsRunning()) return;
    setupAudioUnitsRunning_ = true;
    // Counted as running only when it started, so that activation tries again.
    if (!audio_->setup()) platform::logf("start the dudes: the generator has no audio unit");
    setCurrentOctaves();
    // Every set-up leaves both generators off; the switches say so.
    genGateL = 0;
    genGateR = 0;
    playing_ = false;
    if (sliderView) {
        setGenOnSwitch();
        setPlayStopButton();
    }
    setupAudioUnitsRunning_ = false;
}

void GenViewController::shutdownAudioUnits() { audio_->shutdown(); }

void GenViewController::activateView() {
    // Only the screen in front builds the unit again.
    if (!unitIsRunning() && audio_->inFront()) setupAudioUnits();
}

void GenViewController::deactivateView() {
    // A signal that plays keeps playing in the background.
    if (genGateL.load() == 0 && genGateR.load() == 0) shutdownAudioUnits();
}

void GenViewController::audioHardwareRouteChanged(const platform::Notification& n) {
    audio_->routeChanged(
        n, [this] { shutdownAudioUnits(); }, [this] { setupAudioUnits(); });
}

void GenViewController::handleAudioSessionInterruption(const platform::Notification& n) {
    AvHelper::screenInterruption(
        n,
        [this] {
            if (sweepRunning_ || continuousSweepRunning_) stopSweep();
            shutdownAudioUnits();
        },
        [this] { activateView(); });
}

void GenViewController::setupPloverbox2() {
    Ploverbox::enableVolumeControl(false);
    Ploverbox::configurePbx2LevelControl(1);
    Ploverbox::setLineInputGain(1);
    Ploverbox::setInputRoute(1);
    Ploverbox::setOutputStereoMode(genOutputMode.load());
    Ploverbox::setLineInputGain(currentLineRange.load());
    Ploverbox::enableVolumeControl(true);
}

void GenViewController::updateBargraph() {
    render_.playFile.collect();  // the play buffer the callback has let go
    const int32_t errors = render_.renderErrors.exchange(0);
    if (errors) platform::logf("PerformThru: error %d (%d buffers)", render_.lastRenderError.load(), errors);
    if (barSampleCount.load() == 0.0) return;
    const auto [count, sum] = takeTogether<2>({&barSampleCount, &inputSumSquares});
    if (!(count > 0.0)) return;
    const double root = std::sqrt(sum / count);
    Ploverbox::checkAutorange(1, root);
    const double smoothed = root * barSmoothNewWeight.load() + inputRmsSmoothed.load() * barSmoothOldWeight.load();
    inputRmsSmoothed = resolvedRms(smoothed);
    inputLevelDb = lineOutBarDb(inputRmsSmoothed.load());
    const double db = inputLevelDb.load();
    const QString dbu = db <= kNoLevelDb ? QStringLiteral("- dBu") : QString::asprintf("%4.2f dBu", db);
    if (inputReadout) inputReadout->setText(QStringLiteral("Input ") + dbu);
    showLevelText();
    if (interface2Present.load() && ringView) ringView->dbReadout->setText(dbu);
    if (sharedGeneratorPanel && batteryImage) sharedGeneratorPanel->updateBatteryLevel(batteryImage);
}
