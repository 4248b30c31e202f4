#pragma once
// The full-screen two-channel signal generator. While shown it owns the one input/output unit:
// its render callback (GenRender.h) plays the left and right generators and meters the input.
// The screen holds no copy of the generator state (GeneratorState.h): every control writes the
// variable and its settings key at once. Landscape windows show the slider view, portrait
// windows the ring view (GenRingView). Files: GenViewController.cpp (loading, layout, close),
// +Audio (unit and lifecycle), +Frequency, +Level, +Controls, and sweeps/GenViewController+Sweep.
#include <atomic>
#include <memory>
#include <thread>

#include <QPointer>
#include <QString>

#include "audio/screens/ScreenAudio.h"
#include "generator/panel/GenPanelDelegate.h"
#include "generator/screen/GenRender.h"
#include "link/wireless/RemoteGenCommand.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/DisplayTimer.h"
#include "platform/ui/ViewController.h"
#include "platform/audio/AudioTypes.h"

class GenRingView;
class SurroundSignals;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedLayout;
class QWidget;

class GenViewController : public platform::ViewController,
                          public platform::PopoverDelegate,
                          public GenPanelDelegate,
                          public StreamGenDelegate {
    Q_OBJECT
public:
    explicit GenViewController(QWidget* parent = nullptr);
    ~GenViewController() override;

    // --- loading, layout, close (GenViewController.cpp) ---
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillTransitionToSize(QSize size) override;
    int supportedInterfaceOrientations() const { return 30; }  // all four
    bool isInPortraitMode() const;
    // The view for the current window shape, every control refreshed from the state.
    void setupViewsForOrientation();
    void refreshControls();
    void infoButtonPressed();
    void genDoneButtonPressed();
    // Both gates off, play image.
    void stopAudio();
    void updateButtonsOn();
    void updateButtonsOff();

    // --- audio path and lifecycle (GenViewController+Audio.cpp) ---
    void setupAudioUnits();
    void shutdownAudioUnits();
    void activateView();
    void deactivateView();
    void audioHardwareRouteChanged(const platform::Notification& n);
    void handleAudioSessionInterruption(const platform::Notification& n);
    void setupPloverbox2();
    void updateBargraph();

    // --- frequency (GenViewController+Frequency.cpp) ---
    // The one setter every path ends in: clamps, stores, picks the noise band, retunes.
    double setCurrFreq(double f, bool sineToo, bool force);
    void updateFrequencyField();
    void setFilterFromFrequency(double f);
    void setFilterRightFromFrequency(double f);
    void setCurrentOctaves();
    void limitMaxFrequency();
    void frequencySliderChanged(double position);
    void setClosestOctaveFrequencyTo(double f);
    void setSliderPositionFromFrequency(double f);
    void freqStepperChanged(double value);
    void twentyHzButtonPressed();
    void oneHundredHzButtonPressed();
    void onekButtonPressed();
    void tenkButtonPressed();
    // A typed frequency (either frequency field).
    void processFrequencyText(const QString& text);
    // Ring gestures, in the ring view's coordinates.
    void touchesBegan(QPointF p);
    void touchesMoved(QPointF previous, QPointF current);
    void touchesEnded();
    void moveOctaveRing(double delta);
    void moveFineRing(double delta);
    void setFreqFromAngle(double theta);
    void setOctaveFrequency(int index, bool sineToo);
    void setOctaveFrequencyFromIndex(bool resetFine);
    void setOctaveRingFromIndex();
    void setFineRingFromAngle();
    void setRingsFromFrequency(double f);
    void setRingsLater();

    // --- level (GenViewController+Level.cpp) ---
    void setLevelFromValue(double v);
    void saveFaderKnobPosition(double v);
    void setFaderKnobPositionFromValue(double v);
    void moveFaderKnob(double dx);
    void levelSliderMoved(double v);
    void setLevelSliderPosition(int waveform);
    void setCurrentLevelSliderPosition();
    // A level from the peer: limited to 0..1, non-numbers dropped; moves the controls only.
    void setGenLevel(double level) override;
    void referenceLevelOnOrOff(bool on);
    // A typed output level in dB for the side being edited, limited to the fader's range.
    void processLevelText(const QString& text);

    // --- signal, mode, output, on/off, warble, phase, bursts, speaker (+Controls.cpp) ---
    void setSignalType(int segment);
    void setGenSignalType(int type) override;
    void setSignalTypeNew(int segment);
    void setSignalControlImage();
    void octaveControlChanged(int segment);
    void setNextMode();
    void setupOctaveMode();
    // Shows the edited side's mode; changes no frequency.
    void showOctaveControlImage();
    void resnapEditedFrequency();
    void outputButtonPressed(int mode);  // the ring view's left, right, mono and balanced buttons
    void genOutputModeChanged(int segment);
    void setGenOutputModeTo(int mode) override;
    void genOnSwitchChanged(bool on);
    void setPlayStopState(bool on);
    void setGenOnSwitch();
    void playStopButtonPressed();
    void setPlayStopButton();
    void wobbleButtonPressed();
    void wobbleSwitchChanged(bool on);
    void doWobble();
    void setPhaseText();
    void processPhaseText(const QString& text);
    void processBurstText(bool onTime, const QString& text);
    void showRepetitionFields();
    void speakerChanged(bool on);

    // --- the wireless peer (remote/GenViewController+Remote.cpp) ---
    // Both sides' settings to the peer's generator, once after each connection.
    void syncRemoteGen();
    void becomeLinkDelegate();
    // Sends the capability query, which opens the link's window for the peer's commands.
    void openCommandWindow();
    void leaveLinkDelegate();
    void forceGenOnState(bool on) override;
    // From the peer: the left generator (whatever side is being edited).
    void setGenFrequency(double hz, bool updateUI) override;
    void setGenOctaveMode(int32_t mode) override;

    // --- WAV-file playback and play-file download (playback/GenViewController+Playback.cpp) ---
    // Plays Documents/<name> in place of the synthesiser (downloading it first when missing).
    // A name that is not one plain file name is refused.
    void loadFile(const QString& name, bool looping) override;
    void fgStartUI();
    void fgStopUI();
    // Fetches the play file from the store's play-file folder, then decodes it.
    void loadAudio(const QString& name);
    // Decodes Documents/<playfileName> and plays it; false when it holds no samples.
    bool loadFileBuffer();
    // Whether a play file is being decoded off the main thread.
    bool playFileDecoding() const { return decodeThread_.joinable(); }
    QString playfileName() const { return playfileName_; }
    bool playfileLoops() const { return playfileLoops_; }
    bool fileIsLoading() const { return fileIsLoading_; }
    bool bufferPlaybackRunning() const { return render_.bufferPlaybackRunning.load(); }
    int64_t signalBufferLength() const { return signalBufferLength_; }
    QWidget* loadingOverlay() const { return loadingOverlay_; }

    // --- sweeps and presets (sweeps/GenViewController+Sweep.cpp) ---
    void runSweepSwitchChanged();
    void continuousSweepChanged(bool on);
    void modSweep();
    void stopSweep();
    void setSweepFields();
    void doSweepPreset(int index);  // 0..3
    void storeSweepPreset();
    // which: 0 low, 1 high, 2 time.
    void processSweepText(int which, const QString& text);
    void loadSweepPresets();
    bool popoverControllerShouldDismissPopover(platform::PopoverController* popover) override;
    void popoverControllerDidDismissPopover(platform::PopoverController* popover) override;
    platform::PopoverController* popoverController() const { return popoverController_; }

    // --- host of the pop-up generator panel (sweeps/GenViewController+Sweep.cpp) ---
    void panelButtonPressed();
    void changeSweepState(bool running) override;
    void setupSurroundControl(QButtonGroup* selector, bool withStereo, bool withAll) override;
    // The surround signals of the panel's fifth segment (surround/GenViewController+Surround.cpp).
    void adjustSurroundChannel(int channel) override;
    void setSurroundState(bool on) override;
    void selectSurroundSignal(int channel) override;
    int surroundSglType() override;
    // The panel changed the generator: every control shows it.
    void genPanelChanged() override;
    SurroundSignals* surroundSignals();
    bool surroundOn() const { return surroundOn_; }
    bool panelSweepRunning() const { return panelSweep_; }

    // --- state read by the tests and the ring view ---
    GenRenderState& renderState() { return render_; }
    int unitIsRunning() const { return audio_ && audio_->running() ? 1 : 0; }
    int octaveFrequencyIndex() const { return octaveFrequencyIndex_; }
    double currentOctaveAngle() const { return currentOctaveAngle_; }
    double currentFineAngle() const { return currentFineAngle_; }
    int currentNumOctaves() const { return currentNumOctaves_; }
    bool allowRings() const { return allowRings_; }
    bool sweepRunning() const { return sweepRunning_; }
    bool continuousSweepRunning() const { return continuousSweepRunning_; }
    double freqSweep() const { return freqSweep_; }
    double genSweepFactor() const { return genSweepFactor_; }
    bool sweepTimerRunning() const { return sweepTimer_.isRunning(); }
    int sweepPresetNumber() const { return sweepPresetNumber_; }
    float sweepPresetLow(int i) const { return presetLow_[i]; }
    float sweepPresetHigh(int i) const { return presetHigh_[i]; }
    float sweepPresetTime(int i) const { return presetTime_[i]; }
    double faderKnobCentre() const { return knobX_; }
    bool faderKnobVisible() const;
    QString prevRte() const { return audio_ ? audio_->lastInputUID() : QString(); }

    // Controls (the slider view's, unless named otherwise).
    QLineEdit* frequencyField = nullptr;
    QSlider* frequencySlider = nullptr;
    QDoubleSpinBox* freqStepper = nullptr;
    QPushButton* spotButtons[4] = {};
    QButtonGroup* signalControlNew = nullptr;
    QButtonGroup* octaveControl = nullptr;
    QButtonGroup* outputModeControl = nullptr;
    QCheckBox* genOnSwitch = nullptr;
    QCheckBox* wobbleSwitch = nullptr;
    QCheckBox* speakerSwitch = nullptr;
    QLineEdit* phaseField = nullptr;
    QLabel* phaseLabel = nullptr;
    QLineEdit* burstMsTextField = nullptr;
    QLineEdit* burstRepetitionRate = nullptr;
    QSlider* levelSliderNew = nullptr;
    QLineEdit* levelField = nullptr;  // the output level; a typed level sets it
    QLabel* inputReadout = nullptr;   // the measured input level (dBu)
    QLabel* volumeSliderTitle = nullptr;
    QCheckBox* referenceLevelSwitch = nullptr;
    QLabel* referenceLevelLabel = nullptr;
    QLabel* outputLabel = nullptr;
    QCheckBox* runSweepSwitch = nullptr;
    QCheckBox* continuousSweepSwitch = nullptr;
    QLineEdit* sweepLowTextField = nullptr;
    QLineEdit* sweepHighTextField = nullptr;
    QLineEdit* sweepTimeTextField = nullptr;
    QPushButton* sweepPresets[4] = {};
    QPushButton* sweepSave = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* linkButton = nullptr;
    QPushButton* panelButton = nullptr;
    QLabel* batteryImage = nullptr;
    GenRingView* ringView = nullptr;
    QWidget* sliderView = nullptr;

    // The fader track in the ring view's background units (0..1 of the background width).
    static constexpr double kFaderLow = 0.125;
    static constexpr double kFaderHigh = 0.63;

private:
    friend class GenRingView;
    bool rightEdited() const;
    int editedSignalType() const;
    double editedFrequency() const;
    void storeEditedFrequency(double f);
    // The mode last chosen for a side and signal kind (sine or noise), taken again on a switch back.
    int& modeSelection(bool right, bool noise);
    // Keeps mode as that choice, in the screen and in the defaults.
    void rememberModeSelection(bool right, bool noise, int mode);
    void buildSliderView();
    void loadStoredSettings();
    void startSignals();
    void showAccessoryLevelControls();
    void observeNotifications();
    // The sections of the slider view, each adding its rows to the grid from row on.
    void buildTopBar(QGridLayout* grid, int& row);
    void buildFrequencyRows(QGridLayout* grid, int& row);
    void buildSignalAndOutputRows(QGridLayout* grid, int& row);
    void buildLevelRows(QGridLayout* grid, int& row);
    void buildPhaseAndBurstRow(QGridLayout* grid, int& row);
    void buildSweepRows(QGridLayout* grid, int& row);
    void setSweepSwitches(bool single, bool continuous);
    void startSweep();
    void clearPresetTitles();
    void setLevelReadoutText();
    void showLevelText();
    // The pop-up panel, while this screen shows it, refreshed from the generator state.
    void syncPanel();
    // The decoded file goes to the render callback and the fields show its name.
    bool playDecoded(std::unique_ptr<PlayBuffer> buffer);
    QString playText() const;
    QWidget* ensureLoadingOverlay();
    void surroundFileArrived();

    platform::ObserverSet observers_;
    platform::DisplayTimer bargraphTimer_;  // rests while the window is minimised
    platform::RepeatingTimer sweepTimer_;
    platform::DelayedCall ringsLater_;
    platform::DelayedCall syncLater_;
    GenRenderState render_;
    // The one unit while this screen holds it (after render_, so it goes first).
    std::unique_ptr<ScreenAudio> audio_;
    bool setupAudioUnitsRunning_ = false;
    int bigDisplay_ = 1;
    bool closed_ = false;

    // play file
    QString playfileName_;
    bool playfileLoops_ = false;
    bool fileIsLoading_ = false;
    // A request for a missing file came while a download ran: playfileName_ is fetched next.
    bool playFileWaiting_ = false;
    int64_t signalBufferLength_ = 0;
    QWidget* loadingOverlay_ = nullptr;
    void decodeInBackground(const QString& path);
    void endDecode();  // stops and joins a decoding under way
    std::thread decodeThread_;
    std::shared_ptr<std::atomic<bool>> decodeCancel_;
    std::shared_ptr<int> decodeLife_ = std::make_shared<int>(0);

    // surround signals
    std::unique_ptr<SurroundSignals> surround_;
    bool surroundOn_ = false;
    bool surroundWaiting_ = false;  // for its file to arrive
    QString surroundPlaying_;       // the file turned on

    // frequency
    int octaveFrequencyIndex_ = 7;
    double currentOctaveAngle_ = 0.0;
    double currentFineAngle_ = 0.0;
    int currentNumOctaves_ = 12;
    bool allowRings_ = false;
    bool touchInRing_ = false;
    bool touchInFaderKnob_ = false;
    bool octaveRingMoved_ = false;
    bool fineRingMovedInThirdMode_ = false;

    // level: knob centre in units of the background width
    double knobX_ = kFaderLow;
    bool referenceLevelOn_ = false;

    // controls
    int sineModeSelection_ = 1;
    int pinkModeSelection_ = 4;
    int sineModeSelectionR_ = 1;
    int pinkModeSelectionR_ = 4;
    bool playing_ = false;  // the play/stop button shows pause

    // sweeps
    bool sweepRunning_ = false;
    bool continuousSweepRunning_ = false;
    double freqSweep_ = 20.0;
    double genSweepFactor_ = 1.0;
    float presetLow_[4] = {20, 200, 2000, 20};
    float presetHigh_[4] = {20000, 10000, 4000, 200};
    float presetTime_[4] = {4, 5, 3, 8};
    int sweepPresetNumber_ = 0;
    bool presetChosen_ = false;
    bool panelSweep_ = false;  // the running sweep was started from the pop-up panel
    QPointer<platform::PopoverController> popoverController_;
};

// Link commands to the companion's generator: nothing happens without a link.
void sendRemoteGenCommand(int command, int value);

// Fine-ring third-octave step last chosen (process-wide, as the ring keeps it across screens).
inline int32_t fineRingThirdIndex = 0;
