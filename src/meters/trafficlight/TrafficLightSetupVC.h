#pragma once
// The traffic light's settings, over the running display: the three levels and the start time
// of each of the four time zones, the weighting, the averaging (from a popover list), the Leq
// restart mode, vibration on red and full-screen colour; and the level control's setup, the
// input-source list, the help page and the modules page. Every change acts on the display at
// once and is saved as it is made. Main thread only.
#include <cstdint>

#include <QPointer>

#include "audio/screens/accessory/ConfigVC.h"
#include "core/ui/XfrGraphTypeVC.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class SoundLevelControl;
class TrafficLightInfoVC;
class TrafficLightModel;
class XfrGraphTypeVC;

class TrafficLightSetupVC : public platform::ViewController, public platform::PopoverDelegate {
    Q_OBJECT
public:
    static constexpr int32_t kDecayPopover = 28;

    explicit TrafficLightSetupVC(QWidget* parent = nullptr);
    ~TrafficLightSetupVC() override;

    // The top bar of this screen and of the level-control set-up: Info, the title, Done.
    static QHBoxLayout* makeTopBar(QWidget* owner, const QString& title, QPushButton*& info, QPushButton*& done);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void handleOrientationDidChange();
    int supportedInterfaceOrientations() const;

    // --- text fields: each edit is processed once, when it ends (Return or leaving the field) ---
    void textFieldDidBeginEditing(QLineEdit* field);
    void textFieldDidEndEditing(QLineEdit* field);
    bool textFieldShouldReturn(QLineEdit* field);
    void processTextFields(QLineEdit* field);
    void updateTextFields();

    // --- controls ---
    void timeChanged();
    void weightingControlChanged();
    void leqRestartModeChanged();
    void vibrateChanged();
    void fullScreenColorChanged();
    void showDecayPicker();
    void buildPopoverWithButton(QPushButton* button, int rows, float cellHt, XfrGraphTypeVC* content,
                                const QString& title);
    // "DismissThePopover": a row was chosen.
    void dismissThePopover();
    // Asked before the popover closes, however it closes: applies a chosen decay mode once.
    bool popoverControllerShouldDismissPopover(platform::PopoverController* popover = nullptr) override;
    void popoverControllerDidDismissPopover(platform::PopoverController* popover = nullptr) override;
    void soundLevelControlPressed();
    void selectInputSource();
    void infoButtonPressed();
    void MerrowindButtonPressed();
    void doneButtonPressed();

    TrafficLightModel* tlModel = nullptr;
    SoundLevelControl* slc = nullptr;
    int32_t currentTimeZone = 0;
    QLineEdit* currentTextField = nullptr;
    int32_t popoverType = 0;
    int64_t prevOrientation = -1;
    double thisScreenWid = 0.0, thisScreenHt = 0.0;
    XfrGraphTypeVC* popover() const { return popover_; }
    platform::PopoverController* popoverController() const { return popoverController_; }

    QLineEdit* greenLevelTextField = nullptr;
    QLineEdit* yelloLevelTextField = nullptr;
    QLineEdit* redLevelTextField = nullptr;
    QLineEdit* timeField = nullptr;
    ConfigVC::Segments* weightingControl = nullptr;
    ConfigVC::Segments* timeSelector = nullptr;
    ConfigVC::Segments* leqRestartModeControl = nullptr;
    QCheckBox* vibrateSwitch = nullptr;
    QCheckBox* fullScreenSwitch = nullptr;
    QLabel* vibrateLabel = nullptr;
    QLabel* daysLabel = nullptr;
    QLabel* timeLabel = nullptr;
    QPushButton* decayButton = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* merrowindButton = nullptr;
    QPushButton* soundLevelButton = nullptr;
    QPushButton* inputButton = nullptr;
    QPushButton* doneButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<XfrGraphTypeVC> popover_;
    QPointer<platform::PopoverController> popoverController_;
    bool rowChosen_ = false;
    platform::ObserverSet observers_;
    platform::ObserverSet popoverObservers_;
    QPointer<platform::ViewController> child_;
};
