#pragma once
// The level control's setup: on/off, attack, release and (with the second-model interface) the
// line-input range of the controlled sound. Edits act on the shared control at once; Done saves
// them and, when anything changed, tells the traffic light ("SlcSetupChangedNotification ").
#include <QPointer>

#include "audio/screens/accessory/ConfigVC.h"
#include "platform/ui/ViewController.h"

class QCheckBox;
class QLabel;
class QPushButton;
class SoundLevelControl;
class XfrInfoVC;

class SoundLevelControlSetupVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit SoundLevelControlSetupVC(QWidget* parent = nullptr);

    void setSlc(SoundLevelControl* control) { slc = control; }
    void viewDidLoad() override;
    void inputGainChanged();
    void activeChanged();
    void attackChanged();
    void releaseChanged();
    void INFOPRESSED();
    void donePRESSED();

    SoundLevelControl* slc = nullptr;
    int32_t setupChanged = 0;

    ConfigVC::Segments* attackControl = nullptr;
    ConfigVC::Segments* releaseControl = nullptr;
    ConfigVC::Segments* inputGainControl = nullptr;
    QCheckBox* activeSwitch = nullptr;
    QLabel* inputGainRangeLabel = nullptr;
    QLabel* pbxLabel = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* doneButton = nullptr;

private:
    QPointer<XfrInfoVC> help_;
};
