#pragma once
// The line-level meter: both line-input channels in dBu, dBV or volts with a zero-crossing
// frequency counter, and the two-channel generator on the output, so a device under test is
// fed and measured from one screen. It owns the duplex unit while it is shown; with the
// interface accessory it also sets the accessory's line range, stereo mode and loop-back.
// Its host presents it modally and closes it through dismissLineInputChildModalVC.
#include <cstdint>
#include <optional>

#include <QColor>
#include <QPointer>
#include <QString>

#include "audio/screens/ScreenAudio.h"
#include "meters/level/LevelMeterRender.h"
#include "meters/level/LevelSetupVC.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/DisplayTimer.h"
#include "platform/ui/ViewController.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QCheckBox;
class QButtonGroup;

class ModalLineInputChildViewControllerDelegate {
public:
    virtual ~ModalLineInputChildViewControllerDelegate() = default;
    virtual void dismissLineInputChildModalVC(bool animated) = 0;
};

// 0 line input, 1 the accessory's output looped back (the timer reads it).
inline std::atomic<int32_t> levelInputSelection{0};

class LevelViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit LevelViewController(QWidget* parent = nullptr);
    ~LevelViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillTransitionToSize(QSize size) override;

    // --- audio ---
    void setupAudioUnits();
    void shutdownAudioUnits();
    void setupPloverbox2();
    bool unitIsRunning() const { return audio_.running(); }

    // --- display ---
    void updateFields();
    void updateBargraph();
    void showSetupView();
    LevelSetupVC* levelSetupVC() const { return levelSetupVC_; }

    // --- generator ---
    void genControlChanged(int mode);
    void signalSelectorControlChanged(int type);
    void generatorOnSwitchChanged(bool on);
    void frequencySliderChanged(double position);
    void frequencyTyped(const QString& text);
    void updateFrequencyField();
    double setCurrFreq(double f, bool sineToo, bool force);
    void setPhaseText();
    void referenceLevelOnOrOff(bool on);
    void inputSelectControlChanged(int segment);
    void volumeSliderChanged(double position);
    void setLevelSliderPosition();
    void setLevelFromPosition(double p);
    void saveFaderKnobPosition(double p);
    void doneButtonPressed();

    // The edited side: the right generator in output mode 1, else the left.
    static bool editingRight();
    // Clamped to 5 .. maxHz; none for text that is not a finite number.
    static std::optional<double> parseFrequency(const QString& text, int32_t maxHz);
    static double clampFrequency(double f, int32_t maxHz);
    // "%#2.1f Hz" below 100 Hz, else "%1.0f Hz".
    static QString frequencyText(double hz);
    // The generator's fader law; 1.0 with the interface accessory (its volume control rules).
    static double levelForFaderPosition(double p, bool accessory);

    void setDelegate(ModalLineInputChildViewControllerDelegate* d) { delegate_ = d; }
    LevelMeterInputState& inputState() { return input_; }

    // State the tests read.
    int32_t prevLineInGain = 1;
    bool PbxInstalled = false;
    double computedFreq = 0.0, computedFreqL = 0.0;
    double splOutL = 0.0, currentDbL = 0.0;
    double hwSampleRateField = 0.0;
    QString unitsTxt = "dBu";
    QLabel* levelField() const { return levelField_; }
    QLabel* levelFieldL() const { return levelFieldL_; }
    QLabel* freqField() const { return freqField_; }
    QLabel* freqFieldL() const { return freqFieldL_; }
    QLineEdit* frequencyField() const { return frequencyField_; }
    QComboBox* inputSelectControl() const { return inputSelectControl_; }
    QCheckBox* referenceLevelSwitch() const { return referenceLevelSwitch_; }
    QLabel* outputLevelLabel() const { return outputLevelLabel_; }
    QComboBox* genModeControl() const { return genModeControl_; }
    QComboBox* signalSelector() const { return signalSelector_; }
    QSlider* volumeSlider() const { return volumeSlider_; }
    QCheckBox* generatorOnSwitch() const { return generatorOnSwitch_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildViews();
    void setSignalModeControl();
    void setGenOnSwitch();
    void setFaderKnobPosition(double p);
    // Both sides' levels as the fader positions (or the accessory's level) give them.
    void applySideLevels();
    double accessoryLevel() const;
    void showOutputLevel();
    void setSliderFromFrequency(double f);
    void showLowSampleRateMessage();

    ScreenAudio audio_;
    LevelMeterInputState input_;
    ModalLineInputChildViewControllerDelegate* delegate_ = nullptr;
    platform::DisplayTimer bargraphTimer_;  // rests while the window is minimised
    platform::ObserverSet observers_;
    QPointer<LevelSetupVC> levelSetupVC_;
    bool closed_ = false;
    bool updating_ = false;  // controls set by code, not the user
    QColor ylwColor_{216, 212, 18}, blColor_{23, 177, 191};

    QLabel *levelField_ = nullptr, *freqField_ = nullptr, *rangeLabel_ = nullptr;
    QLabel *levelFieldL_ = nullptr, *freqFieldL_ = nullptr, *rangeLabelL_ = nullptr;
    QLabel *batteryLevelImageview_ = nullptr, *phaseTextField_ = nullptr;
    QLabel *volumeSliderTitle_ = nullptr, *referenceLevelLabel_ = nullptr, *outputLevelLabel_ = nullptr;
    QLineEdit* frequencyField_ = nullptr;
    QSlider *frequencySlider_ = nullptr, *volumeSlider_ = nullptr;
    QComboBox *signalSelector_ = nullptr, *genModeControl_ = nullptr, *inputSelectControl_ = nullptr;
    QCheckBox *generatorOnSwitch_ = nullptr, *referenceLevelSwitch_ = nullptr;
    QPushButton *doneButton_ = nullptr, *setupButton_ = nullptr;
};

// The open level screen, for its setup sheet.
inline QPointer<LevelViewController> currentLevelScreen;
