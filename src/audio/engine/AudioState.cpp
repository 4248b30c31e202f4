#include "audio/engine/AudioState.h"

// The values of the definitions in the header. The unit is AvHelper's to dispose
// (AvHelper::resetForTesting), so its pointer stays.
void resetAudioState() {
    hwSampleRate = 48000.0;
    genSampleRate = 48000.0f;
    maxSampleRate = 48000;
    dcStripCoeffs[0] = 0.998234f;
    dcStripCoeffs[1] = 0.9999f;
    for (auto* v : {&audioBitMode24, &audioInputAvailable, &maxInputChannels, &maxOutputChannels, &inputUnavailableAlerts,
                    &usbInputActive, &usbTestMicActive, &usbPrecisionMicActive, &inputChannelCount,
                    &outputChannelCount, &inputGainSettable, &weightingFilterIndex, &measurementModeOn,
                    &mixWithOthersOn, &maxSampleRateSetting, &dcStripEnabled, &inputGainLocked, &inputGainFixMode,
                    &inputGainFixOverride, &sharedMuxExists, &muxEnabled, &muxRunningForInput, &muxCurrentChannel})
        *v = 0;
    stereoOutputRoute = 1;
    for (auto* v : {&sessionActivatedHere, &routeTypeKnown, &micPermissionAlertPending, &sampleRateLimitOn}) *v = false;
    inputPortName.clear();
    inputPortType.clear();
    muxTimePerMicrophone = 0.0f;
}
