#pragma once
// The editor of one microphone calibration profile of the current route. While it exists it
// runs its own render callback on the one audio unit and shows the live A-weighted, Slow level
// with the profile applied, a dBFS reading, a clip indicator and the accessory battery dot.
// The input-source list makes one for its whole life and presents it for each profile.
#include <atomic>
#include <memory>

#include <QPointer>
#include <QString>

#include "audio/calibration/Calibration.h"
#include "audio/screens/accessory/ConfigVC.h"
#include "audio/screens/ScreenAudio.h"
#include "audio/engine/SplTickLevel.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/audio/AudioTypes.h"

class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class CalViewController : public platform::ViewController {
    Q_OBJECT
public:
    using Segments = ConfigVC::Segments;

    // initWithNibName:bundle:index: — stores the index and builds the audio unit at once.
    explicit CalViewController(int index, QWidget* parent = nullptr);
    ~CalViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    int supportedInterfaceOrientations() const;

    // --- audio ---
    void audioSetup();
    void audioShutdown();
    void setupSampleRate();
    void audioHardwareRouteChanged(const platform::Notification& n);
    void handleAudioSessionInterruption(const platform::Notification& n);
    // True while the unit in remoteIOUnit is the one this screen built.
    bool ownsAudioUnit() const { return audio_.running(); }
    // The unit this screen builds and its lifecycle (the list that opens it adds itself).
    ScreenAudio& audio() { return audio_; }

    // --- display ---
    void updateBargraph();
    void showCalFileName();
    void showSourceInfo();
    void setupMicGainRange();
    void updateFields();
    void fgUpdateFields();

    // --- editing ---
    void setCalibrationValue(double db);
    void setGainValue(float value);
    // Text-field delegate: begin, return key, field left.
    void textFieldDidBeginEditing(QLineEdit* field);
    void textFieldShouldReturn(QLineEdit* field);
    void textFieldDidEndEditing(QLineEdit* field);

    // --- user actions ---
    void trimStepperChanged();
    void micInRangeChanged();
    void micGainRangeChanged();
    void brevanePowerChanged();
    void phantomChanged();
    void reversePolarityChanged();
    void passThruChanged();
    void autoRangeChanged();
    void getFilePressed();
    void logCalibration();
    void updateCorvaleCal();
    void DoIT();
    void CalFilePressed();
    void infoButtonPressed();
    void launchSafariMerrowind();
    void calDoneButtonPressed();
    void completeDonePressed();
    void setHardwareMicGain();

    // Read by the render callback (audio thread).
    std::atomic<int32_t> micCalPassThruOnA{0};
    std::atomic<int32_t> calFilterA{1};
    std::atomic<int32_t> renderError{0};

    // --- fields, in declared order ---
    std::shared_ptr<Calibration> cal;
    bool dirty = false;
    bool processDone = false;
    bool editingDbField = false;
    int32_t micCalPassThruOn = 0;
    int32_t calFilter = 1;
    double currentDb = -999.9;
    float defaultCalibratorValue = 94.0f;
    int32_t observersCreated = 0;
    QString downloadFilePath;
    QString micSerialNumber;
    platform::RepeatingTimer bargraphTimer;

    // Controls.
    QLineEdit* calibrationField = nullptr;
    QLineEdit* dbField = nullptr;
    QLabel* clippingLabel = nullptr;
    Segments* micRangeControl = nullptr;
    QLabel* pbxInstalledLabel = nullptr;
    QCheckBox* autorangeSwitch = nullptr;
    QLabel* autorangeLabel = nullptr;
    QLineEdit* micNameField = nullptr;
    QLineEdit* micDescriptionField = nullptr;
    QCheckBox* phantomSwitch = nullptr;
    QLabel* phantomLabel = nullptr;
    Segments* micGainRangeControl = nullptr;
    QLabel* micGainRangeLabel = nullptr;
    QLabel* dbfsLabel = nullptr;
    QCheckBox* passThruSwitch = nullptr;
    QLabel* calFileNameLabel = nullptr;
    QPushButton* calFileButton = nullptr;
    QCheckBox* reverseSwitch = nullptr;
    QLabel* reverseLabel = nullptr;
    QPushButton* corvaleUpdateButton = nullptr;
    Segments* brevanePowerSelector = nullptr;
    QDoubleSpinBox* trimStepper = nullptr;
    QLabel* batteryLevelImageView = nullptr;
    QLabel* bitLabel = nullptr;
    QLabel* trimLabel = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* getFileButton = nullptr;
    QWidget* gainStack = nullptr;
    QLineEdit* gainField = nullptr;
    QLabel* gainHintLabel = nullptr;
    QLabel* outputLabel = nullptr;
    QLabel* adjustTrimLabel = nullptr;
    QLabel* dbaSlowLabel = nullptr;
    QPushButton* customCommandButton = nullptr;
    QPushButton* storedFactorsButton = nullptr;  // DoIT
    QPushButton* makerPageButton = nullptr;      // launchSafariMerrowind
    QPushButton* doneButton = nullptr;
    QLabel* titleLabel = nullptr;

    // Tests: how many times this screen asked to be dismissed.
    int dismissCount() const { return dismissCount_; }

protected:
    // Esc closes through Done, as the Done button does.
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The trim slot a range uses on this profile: three ranges for a line profile of the
    // second-generation interface, else low and high (the meter reads the high trim for any
    // non-zero range).
    int slotRange(int range) const;
    float trimForRange(int range) const;
    void applyFieldEdit(QLineEdit* field, bool returnKey);
    void setStepperFromTrimField();
    void buildControls();
    void buildTopBar(QVBoxLayout* outer);
    QGridLayout* buildGrid();
    void connectControls();
    bool lineMode() const;

    bool dbFieldTyped_ = false;
    int dismissCount_ = 0;
    QPointer<platform::ViewController> child_;
    QPointer<QObject>
        factoryDownload_;  // the factory download, made on first use  // the chooser or page presented last
    platform::ObserverSet restoredObservers_;
    platform::ObserverSet shownObservers_;
    // Last: the unit goes before anything its callback reads.
    ScreenAudio audio_;
    SplTickLevel tickLevel_;
    SplTickLevel blockLevel_{splMaxBlockMeanSquare};
};

// The screen's render callback (audio thread): level engine, clip count, pass-through.
int32_t micCalRenderCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                             const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames,
                             platform::AudioBufferList* ioData);
// The part after the input was copied: frames samples from inputChannelBuffers (8.24) or
// inputCopyBuffer (16-bit) into the level engine, the clip count and ioData's output.
void micCalProcessInput(CalViewController* screen, platform::AudioBufferList* ioData, uint32_t frames,
                        uint32_t inNumberFrames);
