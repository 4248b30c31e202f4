#pragma once
// The root screen: the analogue sound-level meter with its needle, level and maximum figures,
// range knob, weighting and speed switches and the wrench menu. While it is shown it owns the
// audio unit; its render callback feeds the level engine and a 0.05 s timer turns the needle.
#include <atomic>
#include <cstdint>
#include <memory>

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include "core/hub/Profile.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/DisplayTimer.h"
#include "platform/ui/ViewController.h"
#include "audio/screens/ScreenAudio.h"
#include "audio/engine/SplTickLevel.h"
#include "link/servers/ModalSPLChildViewControllerDelegate.h"
#include "meters/level/LevelViewController.h"
#include "platform/audio/AudioTypes.h"

class QLabel;
class MeterButton;
class MeterImageView;

// The part of the screen the audio thread touches.
struct SplMeterRenderState {
    std::atomic<bool> fastMode{false};
    std::atomic<int32_t> splOvers{0};
    // The last render error, taken and logged by the display timer.
    std::atomic<int32_t> renderError{0};
    // Set by the main thread to have the callback clear the first channel's filter histories
    // before its next buffer; the callback takes it with one exchange, so the audio thread alone
    // writes the filter state.
    std::atomic<int32_t> filterResetRequest{0};
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);
};

class SplMeterViewController : public platform::ViewController,
                               public ModalSPLChildViewControllerDelegate,
                               public ModalLineInputChildViewControllerDelegate {
    Q_OBJECT
public:
    explicit SplMeterViewController(QWidget* parent = nullptr);
    ~SplMeterViewController() override;

    // --- view life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSize(QSize size) override;
    void viewDidLayoutSubviews();
    void changeToOrientation();
    void assignGraphics(QSizeF size);
    bool prefersStatusBarHidden() const { return true; }
    bool prefersHomeIndicatorAutoHidden() const { return true; }
    bool shouldAutorotate() const { return true; }
    bool canBecomeFirstResponder() const { return true; }
    // All four orientations (mask 30) on a tablet, portrait (2) elsewhere.
    int supportedInterfaceOrientations() const;

    // --- audio ---
    void setupAudioUnits();
    void shutdownAudioUnits();
    void startAudioRunning();
    void setupSampleRate();
    void showLowSampleRateMessage();
    void handleAudioSessionInterruption(const platform::Notification& n);
    void audioHardwareRouteChanged(const platform::Notification& n);
    void activateView();
    void deactivateView();
    void setNotif();

    // --- display ---
    void startTimer();
    void updateBargraph();
    void updateSplData();
    void updateLabels();
    void showButtons();
    void updateSplLabel(const QString& text);
    void updateClipAlpha(double alpha);

    // --- controls ---
    void weightingButtonChanged();
    void decayButtonChanged();
    void resetMax();
    void resetPressed();
    void handleDoubleTap(QPointF position);
    void motionEnded();
    void touchesBegan(QPointF position, int tapCount);
    void touchesMoved(QPointF previous, QPointF current);
    void touchesEnded();
    void infoButtonPressed();
    void doneButtonPressed();
    // The hub's sign-on message over this screen (nothing calls it).
    void showSignOn();
    // The wrench menu's "Traffic Light": the meter stops its unit and presents the display.
    void showTrafficLight();
    // The save/recall screen for readings of the meter (from the wrench menu).
    void showSaveRecall();
    void showLineLevelMeter();
    void dismissLineInputChildModalVC(bool animated) override;
    platform::ViewController* lineLevelMeter() const { return lineLevelMeter_; }
    void dismissSPLChildModalVC(int unused) override;
    platform::ViewController* trafficLight() const { return trafficLight_; }

    // --- range knob ---
    void initRangeKnob();
    int pickNearestRange(float angle) const;
    void moveRangeKnob(float delta, bool setRangeFlag);
    void setRange(int detent);
    void settleKnob();

    // --- layout ---
    void setupGraphics();
    Profile* calculationProfile() const { return calculationProfile_.get(); }
    MeterImageView* placePanel(const QString& image);
    MeterImageView* placeNeedle(const QString& image, float offset);
    MeterImageView* placeKnob(const QString& image);
    MeterButton* placeButton(float x, float y, void (SplMeterViewController::*target)(), const QString& image);
    QLabel* placeLabel(float x, float y, float alpha, float fontSize, const QColor& color);
    // Shrinks a figure's font until its text fits its box (never grows past the meter's size).
    void fitFigure(QLabel* label) const;

    // Detent tables.
    static float knobAngleForDetent(int detent);
    static float rangeForDetent(int detent);
    // The process-wide last detent set (-1 until one is set); tests start again from -1.
    static int lastRangeSet();
    static void resetLastRangeSetForTesting();

    // --- properties ---
    SplMeterRenderState& renderState() { return render_; }
    const platform::AURenderCallbackStruct& inputProc() const { return audio_.spec().input; }
    int unitIsRunning() const { return audio_.running() ? 1 : 0; }
    int bargraphTicks() const { return bargraphTicks_; }
    double screenSampleRate() const { return audio_.sampleRate(); }
    ScreenAudio& screenAudio() { return audio_; }
    bool audioStarted() const { return audioStarted_; }
    bool fastMode() const { return render_.fastMode.load(std::memory_order_relaxed); }
    int splOvers() const { return render_.splOvers.load(std::memory_order_relaxed); }
    float currentDb() const { return currentDb_; }
    float maxDb() const { return maxDb_; }
    void setMaxDb(float db) { maxDb_ = db; }
    float currentRange() const { return currentRange_; }
    int maxResets() const { return maxResets_; }
    bool isLandscape() const { return isLandscape_; }
    QString prevRte() const { return audio_.lastInputUID(); }
    bool hasBargraphTimer() const { return bargraphTimer_ != nullptr; }
    // Whether the display timer ticks now (it rests while the meter cannot be seen).
    bool bargraphTicking() const { return bargraphTimer_ && bargraphTimer_->isTicking(); }
    void setDelegate(ModalSPLChildViewControllerDelegate* d) { delegate_ = d; }
    ModalSPLChildViewControllerDelegate* delegate() const { return delegate_; }

    int rangeKnobIndex() const { return rangeKnobIndex_; }
    float rangeKnobAngle() const { return rangeKnobAngle_; }
    float newRangeKnobDelta() const { return newRangeKnobDelta_; }
    bool touchInRangeKnob() const { return touchInRangeKnob_; }
    bool rangeKnobMoved() const { return rangeKnobMoved_; }
    float meterViewWidth() const { return meterViewWidth_; }
    float meterViewHeight() const { return meterViewHeight_; }
    bool viewWasSetup() const { return viewWasSetup_; }

    // The instrument's view (390 points wide on a tablet, centred) and its parts.
    QWidget* meterView() const { return meterView_; }
    MeterImageView* splPanel() const { return splPanel_; }
    MeterImageView* needle() const { return needle_; }
    MeterImageView* shadow() const { return shadow_; }
    MeterImageView* background() const { return background_; }
    MeterImageView* knob() const { return knob_; }
    MeterButton* weightingButton() const { return weightingButton_; }
    MeterButton* decayButton() const { return decayButton_; }
    MeterButton* infoButton() const { return infoButton_; }
    QLabel* maxLabel() const { return maxLabel_; }
    QLabel* dbLabel() const { return dbLabel_; }
    QLabel* maxCaption() const { return maxCaption_; }
    QLabel* rangeLabel() const { return rangeLabel_; }
    QLabel* debugLabel() const { return debugLabel_; }
    QLabel* loadingLabel() const { return loadingLabel_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Audio calls of the life cycle (kept with the rest of the audio code).
    void resetMeterFilter();
    void readInputGainSetting();
    void observeInterruptions();
    void layoutMeterView();
    // The instrument's width for the view's size: the view's width on a phone, else the largest
    // that fits the view at the panel's aspect.
    float fittedMeterWidth() const;
    void placeGraphics();
    QFont meterFont(float size) const;

    SplMeterRenderState render_;
    SplTickLevel tickLevel_;
    ScreenAudio audio_;
    bool audioStarted_ = false;
    float currentDb_ = -999.9f;
    float maxDb_ = -999.9f;
    float currentRange_ = 40.0f;
    int maxResets_ = 0;
    int32_t storedInputChangesSeen_ = -1;  // none seen yet
    bool isLandscape_ = false;
    void holdDisplay(bool held);
    std::unique_ptr<platform::DisplayTimer> bargraphTimer_;
    bool displayHeld_ = false;
    int bargraphTicks_ = 0;
    int labelUpdates_ = 0;
    ModalSPLChildViewControllerDelegate* delegate_ = nullptr;
    QPointer<platform::ViewController> trafficLight_;
    QPointer<platform::ViewController> lineLevelMeter_;
    platform::ObserverSet observers_;
    bool orientationMonitoring_ = false;
    platform::DelayedCall doubleTapReset_;

    int rangeKnobIndex_ = 0;
    float rangeKnobAngle_ = 0.0f;
    float newRangeKnobDelta_ = 0.0f;
    bool touchInRangeKnob_ = false;
    bool rangeKnobMoved_ = false;
    float meterViewWidth_ = 0.0f;
    float meterViewHeight_ = 0.0f;
    bool viewWasSetup_ = false;
    bool graphicsBuilt_ = false;
    // Made with the graphics and kept; nothing samples it.
    std::unique_ptr<Profile> calculationProfile_;
    QPointF lastTouch_;
    bool touchDown_ = false;
    int wheelAccumulated_ = 0;

    QWidget* meterView_ = nullptr;
    MeterImageView* splPanel_ = nullptr;
    MeterImageView* needle_ = nullptr;
    MeterImageView* shadow_ = nullptr;
    MeterImageView* background_ = nullptr;
    MeterImageView* knob_ = nullptr;
    MeterImageView* batteryLevelImageview_ = nullptr;
    MeterButton* weightingButton_ = nullptr;
    MeterButton* decayButton_ = nullptr;
    MeterButton* infoButton_ = nullptr;
    QLabel* maxLabel_ = nullptr;
    QLabel* dbLabel_ = nullptr;
    QLabel* maxCaption_ = nullptr;
    QLabel* rangeLabel_ = nullptr;
    QLabel* debugLabel_ = nullptr;
    QLabel* loadingLabel_ = nullptr;
    // Optional level labels and clip images; the meter has none of them.
    QLabel* splLabel_ = nullptr;
    QLabel* splLabel2_ = nullptr;
    MeterImageView* clipImage_ = nullptr;
    MeterImageView* clipImage2_ = nullptr;
};
