// The generator screen's audio: building and tearing down the unit, activation, route
// changes, interruptions, the second-model accessory and the level readout.
#include <cmath>

#include <QLabel>

#include "audio/accessory/Ploverbox.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/LevelConversions.h"
#include "audio/engine/MeasurementFilters.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "generator/GeneratorState.h"
#include "generator/screen/GenRingView.h"
#include "generator/screen/GenViewController.h"
#include "platform/Log.h"

void GenViewController::setupAudioUnits() {
    if (setupAudioUnitsRunning_ || unitIsRunning_) return;
    setupAudioUnitsRunning_ = true;
    AvHelper::setAudioInputIsAvailable();
    AvHelper::setAudioSessionType();
    AvHelper::setBufferDuration(0.02f);
    const float rate = AvHelper::setNormalSampleRate();
    inputProc_.inputProc = genInputCallback;
    inputProc_.inputProcRefCon = &render_;
    outputProc_.inputProc = genRenderCallback;
    outputProc_.inputProcRefCon = &render_;
    resetWeightFilterL();
    // The burst counters start over with the new unit (no callback runs yet).
    render_.burstSecCounter = 0;
    render_.burstMsCounter = 0;
    bool started = false;
    if (AvHelper::SetupRemoteIOcallBackInput(inputProc_, outputProc_, rate, 0)) {
        AvHelper::verifySelectedMicType();
        // The start logs its own status and schedules the accessory's set-up.
        started = AvHelper::startAudioUnit();
        if (!started) platform::logf("start the dudes: failed");
    }
    setCurrentOctaves();
    // Every set-up leaves both generators off; the switches say so.
    genGateL = 0;
    genGateR = 0;
    playing_ = false;
    if (sliderView) {
        setGenOnSwitch();
        setPlayStopButton();
    }
    // Counted as running only when it runs, so that activation tries again.
    if (started) {
        unitIsRunning_ = 1;
    } else if (remoteIOUnit.load()) {
        AvHelper::shutdownAudioUnit();
    }
    setupAudioUnitsRunning_ = false;
}

void GenViewController::shutdownAudioUnits() {
    AvHelper::shutdownAudioUnit();
    unitIsRunning_ = 0;
}

void GenViewController::activateView() {
    if (!unitIsRunning_) setupAudioUnits();
}

void GenViewController::deactivateView() {
    // A signal that plays keeps playing in the background.
    if (genGateL.load() == 0 && genGateR.load() == 0) shutdownAudioUnits();
}

void GenViewController::audioHardwareRouteChanged(const platform::Notification& n) {
    if (!unitIsRunning_) return;
    AvHelper::screenRouteChanged(n, prevRte_, [this] { shutdownAudioUnits(); }, [this] { setupAudioUnits(); });
}

void GenViewController::handleAudioSessionInterruption(const platform::Notification& n) {
    AvHelper::screenInterruption(
        n,
        [this] {
            if (sweepRunning_ || continuousSweepRunning_) stopSweep();
            shutdownAudioUnits();
        },
        [this] { setupAudioUnits(); });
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
    const int32_t errors = render_.renderErrors.exchange(0);
    if (errors) platform::logf("PerformThru: error %d (%d buffers)", render_.lastRenderError.load(), errors);
    if (barSampleCount.load() == 0.0) return;
    const double count = takeAndClear(barSampleCount);
    const double sum = takeAndClear(inputSumSquares);
    if (!(count > 0.0)) return;
    const double root = std::sqrt(sum / count);
    Ploverbox::checkAutorange(1, root);
    inputRmsSmoothed = root * barSmoothNewWeight.load() + inputRmsSmoothed.load() * barSmoothOldWeight.load();
    inputLevelDb = lineOutBarDb(inputRmsSmoothed.load());
    const double db = inputLevelDb.load();
    const QString dbu = db <= kNoLevelDb ? QStringLiteral("- dBu") : QString::asprintf("%4.2f dBu", db);
    if (inputReadout) inputReadout->setText(dbu);
    if (interface2Present.load() && levelReadout) {
        levelReadout->setText(dbu);
        if (ringView) ringView->dbReadout->setText(dbu);
    } else {
        setLevelReadoutText();
    }
}
