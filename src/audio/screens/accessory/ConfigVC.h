#pragma once
// The audio interface's stand-alone defaults: the settings the accessory keeps in its
// non-volatile memory and uses while this application is not driving it. Each control
// writes its process-wide value and settings key at once; Done writes them into the
// accessory.
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/Dispatch.h"
#include "platform/ui/ViewController.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QButtonGroup;
class ConfigInfoVC;
namespace platform {
class Alert;
}

// The host that presented a settings child screen closes it.
class SettingsChildModalViewControllerDelegate {
public:
    virtual ~SettingsChildModalViewControllerDelegate() = default;
    virtual void dismissSettingsChildModalVC(bool animated) = 0;
};

class ConfigVC : public platform::ViewController {
    Q_OBJECT
public:
    // A row of exclusive segments; onChange runs only for the user's choice.
    class Segments : public QWidget {
    public:
        Segments(const QStringList& titles, QWidget* parent);
        int selectedSegmentIndex() const;
        void setSelectedSegmentIndex(int index);
        int numberOfSegments() const { return int(buttons_.size()); }
        QPushButton* segment(int index) const { return buttons_.at(size_t(index)); }
        std::function<void()> onChange;

    private:
        QButtonGroup* group_;
        std::vector<QPushButton*> buttons_;
    };

    explicit ConfigVC(QWidget* parent = nullptr);
    ~ConfigVC() override;

    void viewDidLoad() override;
    void updateControlSettings();
    void updateDisplay();
    int supportedInterfaceOrientations() const { return 30; }  // all four

    // User actions.
    void phantomChanged();
    void inputGainRangeChanged();
    void micGainRangeChanged();
    void outputModeChanged();
    void inputModeChanged();
    void micHardwareGainChanged();
    void opticalOutputChanged();
    void enableVolumeControlSwitchChanged();
    void infoButtonPressed();
    void doneButtonPressed();

    void exitAppWithSettings();
    void alertViewClickedButtonAtIndex(platform::Alert* alert, int index);

    // --- fields, in declared order ---
    QCheckBox* enableVolumeSwitch = nullptr;
    Segments* inputModeControl = nullptr;       // 0 microphone/mono, 1 stereo, 2 input route 1
    Segments* inputGainRangeControl = nullptr;  // line range low, mid, high
    Segments* micGainRangeControl = nullptr;    // first generation: low, high
    Segments* outputModeControl = nullptr;      // 0 balanced (stored 1), 1 stereo (stored 0)
    QLabel* phantomLabel = nullptr;
    QCheckBox* phantomSwitch = nullptr;
    QCheckBox* opticalOutputSwitch = nullptr;
    QLabel* opticalOutputLabel = nullptr;
    Segments* micHardwareGainControl = nullptr;  // gain steps 0..8
    QLabel* batteryLevelImageview = nullptr;
    QLabel* micGainRangeLabel = nullptr;
    QLabel* snLabel = nullptr;
    QPointer<ConfigInfoVC> configInfoVC;
    SettingsChildModalViewControllerDelegate* delegate = nullptr;  // not owned
    int configWarningsViewed = 0;
    std::shared_ptr<platform::Alert> alertView;
    std::shared_ptr<platform::Alert> exitAlertView;
    platform::RepeatingTimer updateTimer;

    QPushButton* doneButton = nullptr;
    QPushButton* infoButton = nullptr;

private:
    void buildControls();
    void connectControls();
    void warnOnEarlyVisits();
    void showStoredConfiguration();
};
