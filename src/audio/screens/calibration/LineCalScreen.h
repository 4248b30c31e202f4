#pragma once
// What the line set-up screens (line input and output calibration, channel mapping) share: the
// render state their callbacks use, the unit they build and whether their close work ran.
#include <QString>

#include "audio/screens/ScreenAudio.h"
#include "audio/screens/calibration/LineCalRender.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"

class LineCalScreen : public platform::ViewController {
public:
    LineCalRenderState& renderState() { return render_; }
    // The close work of Done ran (by Done or by another close path).
    bool closed() const { return closed_; }
    // The unit this screen builds and its lifecycle.
    ScreenAudio& audio() { return audio_; }
    void setupAudioUnits();
    void shutdownAudioUnits();
    // The routine showed the low-rate alert; nothing more depends on the rate here.
    void setupSampleRate() {}
    void showLowSampleRateMessage();
    void audioHardwareRouteChanged(const platform::Notification& n);
    void handleAudioSessionInterruption(const platform::Notification& n);

protected:
    // A full-screen screen titled title, taking the keyboard; its unit is wanted until it
    // closes. The screen fills in the rest of audio().spec().
    LineCalScreen(QWidget* parent, const QString& title);
    // The display tick's first step: the callback's last render error is logged; true when
    // samples came since the last tick.
    bool bargraphDue();
    // The RMS of the buffers since the last tick (the right input's too, where asked), smoothed
    // once a range change has settled and kept as the smoothed levels. False when none came.
    static bool takeRms(double& rms, double* rmsRight);

    LineCalRenderState render_;
    platform::ObserverSet observers_;
    platform::ObserverSet lifeObservers_;
    // After the render state: the unit goes before the state its callbacks use.
    ScreenAudio audio_;
    bool closed_ = false;
};
