#pragma once
// Calibrates the line inputs: shows the live line level in dBu and sets the trim of the
// current line range, typed as a trim or as the level a known test signal really has. With
// the audio interface the trims belong to the route's line profiles (mono, or left and right
// in stereo) and the screen also sets the line range, the input mode and line auto-ranging.
#include <atomic>
#include <cstdint>
#include <optional>

#include <QString>

#include "audio/screens/accessory/ConfigVC.h"
#include "audio/screens/calibration/LineCalScreen.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/audio/AudioTypes.h"

class QCheckBox;
class QFont;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Set while a measured-level field is being edited (the line-input and line-output screens):
// the display tick leaves that field alone.
inline std::atomic<uint8_t> levelFieldEditing{0};

namespace linecal {
// The typed number, or none for text that is not a finite number.
std::optional<double> typedNumber(const QString& text);
// The conversions' value for no signal: nothing is calibrated against it.
bool isNoSignal(double db);
// The screens' field font.
QFont helvetica(int pixelSize);
// The top bar of the line set-up screens: Info, the title, the accessory's battery (when a
// place for it is given), Done.
QHBoxLayout* topBar(QWidget* owner, const QString& title, QPushButton*& info, QPushButton*& done,
                    QLabel** battery = nullptr);
// The calibration help, over the screen that asks for it.
void presentCalInfo(platform::ViewController* screen);
}  // namespace linecal

class CalInputViewController : public LineCalScreen {
    Q_OBJECT
public:
    using Segments = ConfigVC::Segments;

    explicit CalInputViewController(QWidget* parent = nullptr);
    ~CalInputViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Audio.

    void updateAllFields();
    void updateBargraph();
    void setupPloverbox2();

    // User actions.
    void lineInRangeChanged();
    void monoBalChanged();
    void autorangeSwitchChanged();
    void infoButtonPressed();
    void calDoneButtonPressed();

    // Text-field delegate.
    void textFieldDidBeginEditing(QLineEdit* field);
    bool textFieldShouldReturn(QLineEdit* field);
    void textFieldDidEndEditing(QLineEdit* field);
    bool processFields(QLineEdit* field);
    void setCalibrationValue(double value);
    void setCalibrationValueRight(double value);

    // --- fields, in declared order ---
    QLineEdit* calibrationField = nullptr;
    QLineEdit* dbField = nullptr;
    QPushButton* upButton = nullptr;
    QPushButton* downButton = nullptr;
    Segments* lineInRangeControl = nullptr;
    QLabel* clippingLabel = nullptr;
    QPushButton* infoButton = nullptr;
    QLabel* pbxInstalledLabel = nullptr;
    QLabel* iPodTrim1Label = nullptr;
    QLabel* iPodTrim2Label = nullptr;
    QPushButton* IPodTrimUpButton = nullptr;
    QPushButton* IPodTrimDownButton = nullptr;
    QLineEdit* iPodTrimField = nullptr;
    QWidget* iPodTrimView = nullptr;
    QCheckBox* autorangeSwitch = nullptr;
    QLabel* autoRangeLabel = nullptr;
    QLabel* instructionLabel = nullptr;
    QLabel* batteryLevelImageview = nullptr;
    QLineEdit* dbRightField = nullptr;
    QLineEdit* calibrationRightField = nullptr;
    QLabel* leftLabel = nullptr;
    QLabel* rightLabel = nullptr;
    Segments* monoBalControl = nullptr;
    platform::RepeatingTimer bargraphTimer;
    int displayMode = 0;
    bool viewShifted = false;
    SettingsChildModalViewControllerDelegate* delegate = nullptr;  // set by the opener; never called
    int64_t currentOrientation = 0;

    QPushButton* doneButton = nullptr;

    // The trim slot of the current range: the right slot, or the main (mono, left or external)
    // slot; none for a range with no slot.
    std::atomic<double>* trimSlot(bool right) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void closeScreen();
    void finishEdit(QLineEdit* field);
    void shiftView(bool up);
    QLineEdit* typedField_ = nullptr;  // the field the user typed into since it was last applied
};
