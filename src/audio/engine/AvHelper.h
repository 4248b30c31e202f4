#pragma once
// The process's audio session and its one input/output unit. No instances: every operation is
// a class operation over process-wide variables (AudioState.h), all on the main thread. The
// screens build the unit with their render callbacks when shown and shut it down when they go.
#include <cstdint>
#include <functional>

#include <QString>

#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioTypes.h"
#include "platform/audio/AudioUnit.h"

class AvHelper {
public:
    AvHelper() = delete;

    // ===== Session, rates, the two unit builders, start and stop (AvHelper.cpp) =====

    // Unit life cycle. The builders return the unit, or null when audio is not available to
    // this application, a callback is missing, or the unit could not be created, initialised or
    // configured (every failure is logged through checkStatus).
    static platform::AudioUnit* SetupRemoteIOcallBack(platform::AURenderCallbackStruct inRenderProc, double sr);
    static platform::AudioUnit* SetupRemoteIOcallBackInput(platform::AURenderCallbackStruct inRenderProc,
                                                           platform::AURenderCallbackStruct outRenderProc, double sr,
                                                           int canonicl);
    // Starts the unit; false (after the alert path ran in the caller) when the start failed.
    static bool startAudioUnit();
    static void delayStartPbx();
    static void delayedAudioSetup();
    static void delayedAudioSetup2();
    static void stopAudioUnit();
    static void shutdownAudioUnit();

    // Session.
    static void setAudioSessionType();
    static void setMeasurementMode();
    static void setBufferDuration(float seconds);
    static void activateAudioSession(bool active);
    static void handleNewRoute();
    static void setAudioInputIsAvailable();
    static bool prepareAudioSession();
    static void setOutputToSpeaker(bool speaker);
    static void forceAudioSpeakerOutput(bool speaker);

    // Rate.
    static void setMaxSampleRate();
    static float setNormalSampleRate();
    static float setSampleRateTo(float rate);
    static float hardwareSampleRate();
    static float getSampleRate();

    // Alerts and status.
    static void audioShowAlertWithTitle(const QString& title, const QString& message);
    static void checkStatus(int32_t status, const QString& msg);
    // A unit that could not be built or started: one alert naming the route's device and the
    // cause the device gave.
    static void showUnitFailure(const QString& cause);
    static QString statusName(int32_t status);
    static int audioBitmode();

    // Operations nothing in the system calls.
    static void testAudioValue(double value, double updateInterval);
    static void resetTestAudioValue();
    static void checkAudiokUnderflow(double levelDb, void* vc);
    static void resetAudioUnderflow();
    static void setupAudioFormat(platform::AudioStreamBasicDescription* format, uint32_t formatId);
    static void reinstateAudioSessionForSPLMeasurement();
    static void overrideOutputAudioPort(platform::AudioSessionPortOverride port);  // the one-argument ":"
    static void setPlaybackAudioSession();

    // The client formats of the builders (the stream-format table).
    static platform::AudioStreamBasicDescription inputOnlyFormat(double sr, bool fixed824);
    static platform::AudioStreamBasicDescription duplexFormat(double sr, bool fixed824, int channels);

    // Back to the state of a new process (tests): unit shut down, counters cleared.
    static void resetForTesting();

    // The measuring screens' common answer to the session's notifications; each screen keeps
    // the UID of its last input and passes its own tear-down and set-up.
    // A device arriving or going rebuilds the unit unless the input is the one it had. A route
    // left with no input forgets the last one, so that the same input coming back (a device
    // plugged in again, the sound server restarted) counts as a change.
    static void screenRouteChanged(const platform::Notification& n, QString& lastInputUID,
                                   const std::function<void()>& shutdown, const std::function<void()>& setup);
    // The same for a shown screen whose unit is not running (it started without an input, or
    // its rebuild failed): a device arriving or going that leaves an input builds the unit.
    static void screenRouteChangedWithoutUnit(const platform::Notification& n, QString& lastInputUID,
                                              const std::function<void()>& setup);

    // The audio alerts ("Audio Input Not Available", "Audio Device Not Working") while one is
    // alive: at most `allowed` of them are shown, the rest only logged. Scopes nest; an inner
    // one never allows more than the outer one has left.
    class AlertBudget {
    public:
        explicit AlertBudget(int allowed);
        ~AlertBudget();
        AlertBudget(const AlertBudget&) = delete;
        AlertBudget& operator=(const AlertBudget&) = delete;

    private:
        int outer_;
        int start_;
    };
    // Audio alerts shown so far (the process's count).
    static int audioAlertsShown();
    // The alert every measuring screen shows when the hardware runs below 44.1 kHz.
    static void showLowSampleRateMessage();
    // Began: tear down. Ended with should-resume: set up again.
    static void screenInterruption(const platform::Notification& n, const std::function<void()>& shutdown,
                                   const std::function<void()>& setup);

    // ===== Route, input gain, input selection and multiplexer timer (AvHelper+Route.cpp) =====
    // The route detection's declarations go in this section (owned by the route detection).
    // AvHelper.cpp calls getRouteName, numInputChannels, getInputGainSetting,
    // setupInputForBuiltInMic, setCurrentInternalMicGain, setNewMicRange,
    // setCurrentInputSourceSettingsForMic and endMux.
    static void getRouteName();
    // The first DC blocker's pole for the input and the attached hardware.
    static float firstDcStripPole();
    static int numInputChannels();
    static void getInputGainSetting();
    static bool setupInputForBuiltInMic(const QString& dataSourceName);
    static void setCurrentInternalMicGain();
    static void setNewMicRange(int32_t range);
    static void setCurrentInputSourceSettingsForMic(int32_t index);
    static void endMux();
    // Route and channels.
    static bool portTypeHasBeenSet();
    static int getNumberOfInputChannels();
    static void channelMapperNumChannels(int numChannels, int micChannel, int lineChannel);
    // Gain and microphone.
    static bool gainCanBeChanged();
    static float inputGain();
    // 0..1; the session refuses other values. Whether the gain was set.
    static bool setInputGain(float gain);
    static void verifySelectedMicType();
    static const platform::AudioDataSourceDescription* tryInputDataSource(const QString& name,
                                                                          const platform::AudioPortDescription& port);
    // Input selection (AudioPortKind, SelectInputResult in AudioState.h).
    static std::optional<platform::AudioPortDescription> audioPortForSource(int32_t kind);
    static int32_t selectInputSource(int32_t kind, int32_t dataSourceIndex, int32_t polarPatternIndex);
    static QString demonstrateInputSelection();
    // Permission.
    static void checkMicPermission();
    static void showMicPermisionError();
    // Multiplexer stepping timer. The model attaches itself through the hooks while it exists:
    // createFromFile makes sharedMux when there is none, nextChannel steps it.
    struct MuxHooks {
        std::function<void()> createFromFile;
        std::function<void()> nextChannel;
    };
    static MuxHooks& muxHooks();
    static void startMux();
    static void updateMux();
    static void setNormallyMappedChannel();
    static inline float muxTimePerMic = 1.0f;  // seconds
    static inline float muxElapsed = 0.0f;
    // Operations nothing in the system calls.
    static void logCurrentAudioRoute(const QString& tag);
    static bool needsAudioReset(const QVariantMap& routeChangeInfo);
    static void refreshCorvale();
    static QList<platform::AudioDataSourceDescription> dataSourceArrayForSource(int32_t kind);
    // ===== end of the route section =====
};
