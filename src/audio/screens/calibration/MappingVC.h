#pragma once
// Chooses which channel of a multichannel input feeds the main (microphone) input and which
// the line input: the mappedChannel of the route's current microphone and line profiles,
// saved with the route's calibrations. Shows the live level of both chosen inputs. No screen
// of the program opens it.
#include <atomic>
#include <cstdint>

#include <QPointer>
#include <QString>

#include "audio/screens/calibration/LineCalScreen.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/audio/AudioTypes.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;

// Set while the channel-mapping screen is open (nothing reads it).
inline std::atomic<int32_t> screenAudioUnitsActive{0};

class MappingVC : public LineCalScreen {
    Q_OBJECT
public:
    explicit MappingVC(QWidget* parent = nullptr);
    ~MappingVC() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() const { return false; }

    void setupAudioUnits();

    void updateBargraph();
    void updateUI();
    void setupSteppers();
    void refresh();
    void setupPloverbox2();

    // User actions.
    void micStepperChanged();
    void lineStepperChanged();
    void testPressed();
    void showInfo();
    void donePressed();
    void updateCalibration() {}

    // --- fields, in declared order ---
    platform::RepeatingTimer bargraphTimer;
    QPointer<QLabel> titleLabel;
    QPointer<QLabel> sourceInputForMic;
    QPointer<QLabel> sourceInputForLine;
    QPointer<QSpinBox> inputStepperMic;
    QPointer<QSpinBox> inputStepperLine;
    QPointer<QWidget> lineInStack;
    QPointer<QWidget> micInStack;
    QPointer<QLabel> micDbLabel;
    QPointer<QLabel> lineDbLabel;
    QPointer<QWidget> mainStack;
    QPointer<QLabel> channelLabel;
    QPointer<QLabel> settingsLabel;
    QPointer<QPushButton> applyMappingButton;

    QPushButton* doneButton = nullptr;
    QPushButton* infoButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void closeScreen();
    // Publishes the line profile's channel to the callback.
    void publishLineChannel();
};
