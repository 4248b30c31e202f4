#pragma once
// The global audio settings: calibrator level, gain override, compensation and DC filters, bit
// depth, sample-rate limits, session options, the generator's output mode and pink-noise source,
// and the state of the input gain and of the shared accessory. Each control writes its key and
// its mirror variable at once.
#include <cstdint>
#include <optional>

#include <QString>

#include "audio/screens/accessory/ConfigVC.h"
#include "platform/ui/ViewController.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

class AudioSettingsVC : public platform::ViewController {
    Q_OBJECT
public:
    using Segments = ConfigVC::Segments;

    explicit AudioSettingsVC(QWidget* parent = nullptr);

    void viewDidLoad() override;
    void viewWillTransitionToSize(QSize size) override;

    void setupUI();
    void populateCalibratorField();
    bool textFieldShouldReturn(QLineEdit* field);
    void compensationFiltersChanged();
    void dcStrippingFilterChanged();
    void bitModeChanged();
    void disableAutoCalibrate();
    void limtSrSwitchChanged();
    void highSampleRateControl();
    void allowMixWithOthersChanged();
    void monoBalChanged();
    void measurementModeChanged();
    void smptePinkChanged();
    void clearAccessoryInUseFlag();
    void showInfo();
    void donePressed();
    // Diagnostics (not shown: they only log here).
    void enableAudio();
    void disableAudio();
    void getGain();

    // The number the text begins with, read in the "C" locale ("114.0 dB" reads 114).
    static std::optional<double> leadingNumber(const QString& text);
    static QString helpText();

    // --- controls ---
    QLineEdit* calibratorValue = nullptr;
    QLineEdit* gainOverrideField = nullptr;
    Segments* compensationFilterControl = nullptr;
    QCheckBox* dcStrippingFilterButton = nullptr;
    Segments* bitModeControl = nullptr;
    QCheckBox* disableCalSwitch = nullptr;
    QCheckBox* limitSrSwitch = nullptr;
    QWidget* sampleRateStack = nullptr;
    Segments* sampleRateControl = nullptr;
    QCheckBox* alloMixingSwitch = nullptr;
    Segments* monoBalControl = nullptr;
    QCheckBox* measurementModeSwitch = nullptr;
    QCheckBox* smptePinkSwitch = nullptr;
    Segments* iOS8GainOverrideControl = nullptr;
    QCheckBox* inputGainDisableSwitch = nullptr;
    QWidget* inputGainView = nullptr;
    QLabel* gainLabel = nullptr;
    QPushButton* accessoryInUseButton = nullptr;
    QLabel* micCompLabel = nullptr;
    QScrollArea* scrollview = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* infoButton = nullptr;

    float defaultCalibratorValue = 94.0f;
    int32_t prevMicRange = 0;
    int32_t fftBitMode = 0;
    bool deleteOnDismiss = false;
};
