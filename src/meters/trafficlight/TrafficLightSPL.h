#pragma once
// The traffic-light display: a large level number and a light that is green, yellow or red by
// the thresholds of the time zone in force (or the whole screen in that colour), averaging Fast,
// Slow or an Leq of 1 s to 8 h, with vibration on red, the elapsed Leq time and its reset, the
// level control's status, the time of day and the input source. It owns the audio unit while it
// is shown; its host presents it modally and closes it through dismissSPLChildModalVC.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "audio/screens/ScreenAudio.h"
#include "meters/trafficlight/TrafficLightRender.h"
#include "meters/trafficlight/TrafficLightSetupVC.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/DisplayTimer.h"
#include "platform/ui/ViewController.h"
#include "platform/audio/AudioTypes.h"

class QBoxLayout;
class RemoteLog;
class QLabel;
class QPushButton;
class MeterImageView;
class ModalSPLChildViewControllerDelegate;
class SoundLevelControl;
class TrafficLightModel;
class TrafficLightSetupVC;

class TrafficLightSPL : public platform::ViewController {
    Q_OBJECT
public:
    static constexpr int kHistorySeconds = 86400;
    static constexpr int kRemoteLogPoints = 1500;
    // The seconds gathered before an upload while logging runs: one request a minute, not one a
    // second; closing the display sends what is left.
    static constexpr int kRemoteLogBatchSeconds = 60;

    explicit TrafficLightSPL(QWidget* parent = nullptr);
    ~TrafficLightSPL() override;

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillTransitionToSize(QSize size) override;
    int supportedInterfaceOrientations() const;
    bool prefersHomeIndicatorAutoHidden() const { return true; }

    // --- audio ---
    void setupAudioUnits();
    void shutdownAudioUnits();
    void audioHardwareRouteChanged(const platform::Notification& n);
    void handleAudioSessionInterruption(const platform::Notification& n);
    void auShutdown();
    void setupPloverbox2();
    void showLowSampleRateMessage();

    // --- display ---
    void startTimer();
    void updateBargraph();
    void updateLevelControls();
    // The light for a shown level; vibrates on a new red period in Fast and Slow.
    void setLightForLevel(float v, bool fastOrSlow);
    void handleOrientationDidChange();
    void adjustViewsForOrientation(int64_t orientation);
    void viewWillLayoutSubviews();

    // --- Leq ---
    void resetLeq();
    void doResetLeq();
    void resetRemoteLogging();
    // Tick levels: Fast/Slow (clears the display sums) and Leq.
    float fastSlowLevel();
    float leqLevel();
    // The real-time line of the Leq modes, when its sums held anything.
    std::optional<float> realTimeLevel();

    // --- controls ---
    void resetLeqButtonPressed();
    void setupButtonPressed();
    void doneButtonPressed();
    // Opens the remote-logging account screen when the network is there.
    void remoteLogging();
    void addBkgSplSecs();
    // While the account screen's logging switch is on and the client is logged in: the seconds
    // the service has not confirmed yet, from one second after the last confirmed one, once
    // kRemoteLogBatchSeconds of them are there (or at once with flush).
    void uploadNewSeconds(bool flush = false);
    void bkgAddSplComplete(const platform::Notification& n);
    void syncCurrentSplGraphToRemoteLogFlush(bool) {}
    void turnOnAccessories() {}
    void turnOffAccessories() {}
    void updateAccessories() {}

    // --- fields and views ---
    TrafficLightModel* tlModel() const { return tlModel_.get(); }
    SoundLevelControl* slc() const { return slc_.get(); }
    void setDelegate(ModalSPLChildViewControllerDelegate* d) { delegate_ = d; }
    bool fullScreenColor() const { return fullScreenColor_; }
    void setFullScreenColor(bool on);
    const QStringList& decayPickerViewArray() const { return decayPickerViewArray_; }
    TrafficLightLeqState& leqState() { return leq_; }
    double* leqBuffer() const { return ring_.get(); }
    int unitIsRunning() const { return audio_.running() ? 1 : 0; }
    ScreenAudio& screenAudio() { return audio_; }
    bool auIsShutdown() const { return auIsShutdown_; }
    bool hasBargraphTimer() const { return bargraphTimer_.isRunning(); }
    int64_t leqTimer() const { return leqTimer_; }
    // Leq resets carried out since the screen was made.
    int leqResets() const { return leqResets_; }
    int32_t elapsedSeconds() const { return elapsedSeconds_; }
    const std::vector<float>& leqPoint() const { return leqPoint_; }
    int32_t leqPointIndex() const { return leqPointIndex_; }
    void setLeqPointIndex(int32_t i) { leqPointIndex_ = i; }
    QDateTime leqStartDate() const { return leqStartDate_; }
    double micOffset() const { return micOffset_; }
    // The colour the light decision chose last (the background in full-screen colour mode).
    QColor lightColor() const { return lightColor_; }
    QString lightImageName() const;
    TrafficLightSetupVC* trafficLightSetupVC() const { return trafficLightSetupVC_; }
    // The program's one remote-logging client.
    const std::shared_ptr<RemoteLog>& remoteLog() const { return remoteLog_; }

    QLabel* dbValue() const { return dbValue_; }
    QLabel* dbLabel() const { return dbLabel_; }
    QLabel* rangeLabel() const { return rangeLabel_; }
    QLabel* decayModeLabel() const { return decayModeLabel_; }
    QLabel* levelControlLabel() const { return levelControlLabel_; }
    QLabel* debugLabel() const { return debugLabel_; }
    QPushButton* restLeqButton() const { return restLeqButton_; }
    QLabel* leqTimeLabel() const { return leqTimeLabel_; }
    QLabel* leqTimeTitleLabel() const { return leqTimeTitleLabel_; }
    QLabel* realTimeSplLabel() const { return realTimeSplLabel_; }
    QLabel* realTimeSplLabelCurrent() const { return realTimeSplLabelCurrent_; }
    QLabel* overloadLabel() const { return overloadLabel_; }
    QLabel* timeField() const { return timeField_; }
    QPushButton* setupButton() const { return setupButton_; }
    QPushButton* doneButton() const { return doneButton_; }
    QPushButton* remoteLoggingButton() const { return remoteLoggingButton_; }
    MeterImageView* trafficLight() const { return trafficLight_; }
    MeterImageView* ringImage() const { return ringImage_; }
    QBoxLayout* mainStackView() const { return mainStackView_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildViews();
    void applyTextLabelColor();
    void applyBackground(const QColor& c);
    void writeHistory(float level);
    void finishLoading();

    std::unique_ptr<TrafficLightModel> tlModel_;
    std::unique_ptr<SoundLevelControl> slc_;
    ModalSPLChildViewControllerDelegate* delegate_ = nullptr;
    bool fullScreenColor_ = true;
    std::optional<QColor> textLabelColor_;
    QStringList decayPickerViewArray_;
    QPointer<TrafficLightSetupVC> trafficLightSetupVC_;
    bool auIsShutdown_ = false;
    bool closed_ = false;
    // The unit with this screen's callback (16-bit, 5 ms buffers), its lifecycle and route.
    ScreenAudio audio_;
    platform::DisplayTimer bargraphTimer_;  // rests while the window is minimised
    platform::DelayedCall loadWait_;
    platform::DelayedCall ploverboxWait_;
    platform::ObserverSet observers_;
    int32_t leqNewSecCounter_ = 0;
    int shownClockSecond_ = -1;
    QDateTime localNow_;  // the local time at the start of its second
    qint64 localEpochSecond_ = std::numeric_limits<qint64>::min();
    QColor background_;  // the colour applyBackground last set  // the second of the day the clock's text shows
    std::vector<float> leqPoint_;
    int32_t leqPointIndex_ = 0;
    // Seconds written since the history started: point i is the second leqStartDate_ + i.
    int64_t historySeconds_ = 0;
    QDateTime leqStartDate_, leqEndDate_, lastRemoteLogUpdate_;
    double micOffset_ = 0.0;
    std::vector<float> remoteLogBuffer_;
    std::shared_ptr<RemoteLog> remoteLog_;
    bool addingSecsNow_ = false;
    TrafficLightLeqState leq_;
    std::unique_ptr<double[]> ring_;
    int64_t leqTimer_ = 0;
    int leqResets_ = 0;
    int32_t elapsedSeconds_ = 0;
    QColor lightColor_;
    int lightImage_ = -1;  // -1 none, 0 green, 1 yellow, 2 red

    QBoxLayout* mainStackView_ = nullptr;
    QWidget* myView_ = nullptr;
    MeterImageView* trafficLight_ = nullptr;
    MeterImageView* ringImage_ = nullptr;
    QWidget* lightBox_ = nullptr;
    QLabel* dbValue_ = nullptr;
    QLabel* dbLabel_ = nullptr;
    QLabel* rangeLabel_ = nullptr;
    QLabel* decayModeLabel_ = nullptr;
    QLabel* levelControlLabel_ = nullptr;
    QPushButton* restLeqButton_ = nullptr;
    QLabel* leqTimeLabel_ = nullptr;
    QLabel* leqTimeTitleLabel_ = nullptr;
    QLabel* realTimeSplLabel_ = nullptr;
    QLabel* realTimeSplLabelCurrent_ = nullptr;
    QLabel* batteryLevelImageview_ = nullptr;
    QLabel* debugLabel_ = nullptr;
    QLabel* overloadLabel_ = nullptr;
    QPushButton* remoteLoggingButton_ = nullptr;
    QPushButton* setupButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    QLabel* timeField_ = nullptr;
};

// The display shown now, for its setup screen; null when none is (non-owning).
inline TrafficLightSPL* currentTrafficLight = nullptr;
