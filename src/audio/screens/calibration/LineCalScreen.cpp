#include "audio/screens/calibration/LineCalScreen.h"

#include <cmath>

#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/LevelConversions.h"
#include "platform/Log.h"

LineCalScreen::LineCalScreen(QWidget* parent, const QString& title)
    : platform::ViewController(parent), audio_(this, ScreenAudio::Spec{}) {
    audio_.spec().wanted = [this] { return !closed_; };
    setTitle(title);
    setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    setFocusPolicy(Qt::StrongFocus);
}

void LineCalScreen::setupAudioUnits() { audio_.setup(); }

void LineCalScreen::shutdownAudioUnits() { audio_.shutdown(); }

void LineCalScreen::showLowSampleRateMessage() { AvHelper::showLowSampleRateMessage(); }

void LineCalScreen::audioHardwareRouteChanged(const platform::Notification& n) { audio_.routeChanged(n); }

void LineCalScreen::handleAudioSessionInterruption(const platform::Notification& n) { audio_.interruption(n); }

bool LineCalScreen::bargraphDue() {
    if (const int32_t err = render_.renderError.exchange(0)) platform::logf("PerformThru: error %d", err);
    return barSampleCount.load() != 0.0;
}

bool LineCalScreen::takeRms(double& rms, double* rmsRight) {
    double count = 0.0, sum = 0.0, sumRight = 0.0;
    if (rmsRight) {
        const auto [c, s, r] = takeTogether<3>({&barSampleCount, &inputSumSquares, &inputSumSquaresRight});
        count = c, sum = s, sumRight = r;
    } else {
        const auto [c, s] = takeTogether<2>({&barSampleCount, &inputSumSquares});
        count = c, sum = s;
    }
    if (!(count > 0.0)) return false;
    rms = std::sqrt(sum / count);
    const bool settling = rangeChangeSettleTicks.load() != 0;
    if (settling)
        rangeChangeSettleTicks.fetch_sub(1);
    else
        rms = rms * barSmoothNewWeight + inputRmsSmoothed * barSmoothOldWeight;
    // Below the input's resolution the input is silent: no level, not a figure falling for ever.
    rms = resolvedRms(rms);
    inputRmsSmoothed = rms;
    if (rmsRight) {
        *rmsRight = std::sqrt(sumRight / count);
        if (!settling) *rmsRight = *rmsRight * barSmoothNewWeight + inputRmsSmoothedRight * barSmoothOldWeight;
        *rmsRight = resolvedRms(*rmsRight);
        inputRmsSmoothedRight = *rmsRight;
    }
    return true;
}
