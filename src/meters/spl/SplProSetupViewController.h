#pragma once
// Set-up of the professional meter view: its skin and its filtered-output switch, the input
// source and the maker's page. The professional view itself is not part of this program, so
// `splProVC` stays empty and the choices are only stored.
#include <cstdint>

#include <QPointer>

#include "platform/ui/ViewController.h"

class QCheckBox;
class QLabel;
class QPushButton;
class MicSelectorVC;
class ConfigVC;

// The skin chosen in this run (0 at start, not loaded from the settings), and whether it was
// changed.
inline int32_t splProSkinIndex = 0;
inline uint8_t splProSkinChanged = 0;

class SplProSetupViewController : public platform::ViewController {
    Q_OBJECT
public:
    static constexpr int kSkinCount = 3;

    explicit SplProSetupViewController(QWidget* parent = nullptr);
    ~SplProSetupViewController() override;

    void viewDidLoad() override;
    void selectInputSource();
    void changeFilteredOutput();
    void skinControlChanged();
    void MerrowindButtonPressed();
    void SPLProInoDoneButtonPressed();
    int supportedInterfaceOrientations() const { return 30; }

    // The professional meter view these settings are for; never set here.
    QPointer<platform::ViewController> splProVC;
    QPointer<MicSelectorVC> inputList;
    QPointer<platform::ViewController> webPage;

    QWidget* skinControl = nullptr;  // ConfigVC::Segments
    QLabel* skinLabel = nullptr;
    QWidget* skinBox = nullptr;
    QCheckBox* filteredOutputSwitch = nullptr;
    QPushButton* merrowindButton = nullptr;
    QPushButton* selectInputButton = nullptr;
    QPushButton* doneButton = nullptr;

    int selectedSkin() const;
    void selectSkinForTesting(int index);
};
