#pragma once
// The meter's information and set-up screen, opened from the wrench menu's "Information".
#include <QPointer>

#include "platform/ui/ViewController.h"

class QPushButton;
class SplMeterViewController;
class MicSelectorVC;
namespace platform {
class AudioRoutePicker;
}

class SPLInfoViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit SPLInfoViewController(QWidget* parent = nullptr);
    ~SPLInfoViewController() override;

    void viewDidLoad() override;
    void selectInputSource();
    void MerrowindButtonPressed();
    void SPLInoDoneButtonPressed();
    // Desktop entries to screens nothing else opens: the professional meter's set-up and the
    // quick guide.
    void proSetupButtonPressed();
    void guideButtonPressed();
    bool shouldAutorotate() const { return true; }
    int supportedInterfaceOrientations() const { return 30; }

    // Never set by the system.
    QPointer<SplMeterViewController> vc;
    // The input-source list opened last.
    QPointer<MicSelectorVC> inputList;
    // The maker's web page opened last.
    QPointer<platform::ViewController> webPage;

    QPushButton* selectInputButton = nullptr;
    QPushButton* merrowindButton = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* proSetupButton = nullptr;
    // The audio route picker (inputs and outputs), in a dark strip so its white tint shows.
    QWidget* routeView = nullptr;
    platform::AudioRoutePicker* routePicker = nullptr;
    QPushButton* guideButton = nullptr;
    // The professional set-up and the guide opened last.
    QPointer<platform::ViewController> proSetup;
    QPointer<platform::ViewController> guide;

    // The data-file tools (import, recordings, the data folder, the migration into iCloud).
    void dataFilesButtonPressed();
    void openDataFileTool(int tool);
    QPushButton* dataFilesButton = nullptr;
    QPointer<platform::ViewController> dataFileTool;

    // The speaker-polarity help opened last.
    void speakerPolarityButtonPressed();
    QPushButton* speakerPolarityButton = nullptr;
    QPointer<platform::ViewController> speakerPolarity;
};
