/*
 * Records the starting values of the engine's shared variables and puts them back when
 * resetAudioState is called. The variables are defined in the included header, ahead of the
 * recording object, so they have their initial values when it is built. A variable added to the
 * header must be added to this list as well, or a reset leaves it as it was.
 */
#include "audio/engine/AudioState.h"

#include "platform/InitialValues.h"

namespace {
// Not remoteIOUnit: the unit is AvHelper's to dispose (AvHelper::resetForTesting).
const platform::InitialValues initial(hwSampleRate, genSampleRate, audioBitMode24, audioInputAvailable, maxSampleRate,
                                      maxInputChannels, maxOutputChannels, dcStripCoeffs, sessionActivatedHere,
                                      inputUnavailableAlerts, usbInputActive, usbTestMicActive, usbPrecisionMicActive,
                                      inputChannelCount, outputChannelCount, inputPortName, inputPortType,
                                      inputSourceName, stereoOutputRoute, inputGainSettable, inputIsPhoneMicrophone,
                                      routeTypeKnown, micPermissionAlertPending, weightingFilterIndex,
                                      measurementModeOn, mixWithOthersOn, maxSampleRateSetting, sampleRateLimitOn,
                                      dcStripEnabled, inputGainLocked, inputGainFixMode, inputGainFixOverride,
                                      sharedMuxExists, muxEnabled, muxRunningForInput, muxCurrentChannel,
                                      muxTimePerMicrophone, remoteAudioStarts, remoteMicTypeSaved);
}  // namespace

void resetAudioState() { initial.restore(); }
