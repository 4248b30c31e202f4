#pragma once
// Calibrates the line output: plays a 1 kHz sine in balanced mode, measures the level that
// comes back on the second input channel and shows it in dBu. Sets the output trim, the
// output mode, the accessory's digital output and the reference level factor of the
// generator screens.
#include <cstdint>

#include <QString>

#include "audio/screens/accessory/ConfigVC.h"
#include "audio/screens/calibration/LineCalScreen.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/audio/AudioTypes.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class CalOutputViewController : public LineCalScreen {
    Q_OBJECT
public:
    using Segments = ConfigVC::Segments;
    // The reference factor moves in steps of 0.0005, between one step and full scale.
    static constexpr double kReferenceStep = 0.0005;
    // The slider's resolution: finer than a step, so a stepped factor is shown where it is.
    static constexpr int kSliderSteps = 20000;

    explicit CalOutputViewController(QWidget* parent = nullptr);
    ~CalOutputViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void updateBargraph();
    void setupPloverbox2();

    // User actions.
    void generatorOutputSwitchChanged();
    void outputModeChanged();
    void digitalOutChanged();
    void setReferenceModeOnOrOff();
    void setReferenceLevel();
    void referencePlu();
    void referenceMinus();
    void trimStepperChanged();
    void infoButtonPressed();
    void calDoneButtonPressed();

    // Text-field delegate.
    void textFieldDidBeginEditing(QLineEdit* field);
    bool textFieldShouldReturn(QLineEdit* field);
    void alertViewClickedButtonAtIndex(int) {}

    // --- fields, in declared order ---
    QLineEdit* calibrationField = nullptr;
    QLineEdit* dbField = nullptr;
    QPushButton* upButton = nullptr;
    QPushButton* downButton = nullptr;
    QCheckBox* balancedModeSwitch = nullptr;
    QCheckBox* generatorOutputSwitch = nullptr;
    QLabel* clippingLabel = nullptr;
    QLabel* rangeLabel = nullptr;
    QPushButton* infoButton = nullptr;
    QLabel* pbxInstalledLabel = nullptr;
    QCheckBox* referenceLevelSwitch = nullptr;
    QPushButton* referencePlusButton = nullptr;
    QPushButton* referenceMinusButton = nullptr;
    QSlider* referenceLevelSlider = nullptr;  // 1..kSliderSteps over the factor 0..1
    QLabel* referenceLevelLabel = nullptr;
    QLabel* digitalOutLabel = nullptr;
    QCheckBox* digitalOutSwitch = nullptr;
    QLabel* batteryLevelImageview = nullptr;
    Segments* outputModeControl = nullptr;
    QDoubleSpinBox* trimStepper = nullptr;  // 10 x the trim
    int prevLineInputRange = 0;
    platform::RepeatingTimer bargraphTimer;
    int displayMode = 0;
    SettingsChildModalViewControllerDelegate* delegate = nullptr;  // set by the opener; never called
    QLabel* curRefTrimLabel = nullptr;

    QPushButton* doneButton = nullptr;

    // The slider's value as a factor.
    double sliderFactor() const;
    // The output mode put back on Done: the one found, or the one the user chose here.
    int32_t prevOutputMode() const { return prevOutputMode_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void closeScreen();
    void endEditing(QLineEdit* field, bool apply);
    void setFactor(double factor);
    void showTrim();
    int32_t prevOutputMode_ = 0;
    bool generatorPrepared_ = false;
    bool returning_ = false;
    QLineEdit* typedField_ = nullptr;  // typed into since editing began
};
