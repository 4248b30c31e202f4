#pragma once
// The "General" page of the settings menu: the program-wide switches (cloud storage, contrast,
// private files, ISO dates, remote control, distance units, English interface, landscape, news,
// data-file extension), the cloud status, and the entries to the audio settings, the plot
// colours, the project details, the help, the migration into iCloud and the mailing list.
// Every control writes its key and its mirror variable the moment it changes.
#include <QPointer>
#include <QString>
#include <QStringList>

#include "audio/screens/accessory/ConfigVC.h"
#include "platform/ui/ViewController.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

class GeneralViewController : public platform::ViewController {
    Q_OBJECT
public:
    using Segments = ConfigVC::Segments;

    // The key of the mailing-list sign-up address, and the address used while it holds none.
    static constexpr const char* kMailingListKey = "mailingListSignupURL";
    static constexpr const char* kDefaultMailingList = "https://www.merrowind.com/mailing-list";

    explicit GeneralViewController(QWidget* parent = nullptr);
    ~GeneralViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // Control actions.
    void useiCloudChanged();
    void highContrastChanged();
    void securityChanged();
    void isoDateFormatChanged();
    void wifiControlChanged();
    void distanceUnitsChanged();
    void forceEnglish();
    void forceLandscapeChanged();
    void blockNewsChanged();
    void dataFileExtensionChanged();
    // Buttons.
    void audioSettingsPressed();
    void showInfo();
    void colorPickerPressed();
    void projectPressed();
    void copyLocalFiles();
    void addMeTotheMailingList();
    void autoSaveSetup();
    void removeAllTmpData();
    void resetAllSettings();
    void doneButtonPressed();

    void updateDropboxStatus();
    // Starts or stops the control server as the switch says; the switch follows the outcome.
    void setWifiControl();

    // What the cloud line says for the copy flags, and its caption.
    static QString cloudStatusText(int32_t bits);
    static QString cloudCaption(int32_t iCloudMode, int32_t bits);
    // The folders "Remove temporary files" empties: this program's own temporary folder and
    // its cache folder. Never the shared temporary or cache folder.
    static QStringList temporaryFolders();
    // Empties them (symbolic links are removed as links, never followed); the items removed.
    static int clearTmpDirectory();
    // Removes this program's settings file (keys read back their registered defaults), the
    // calibrations and the stored passwords. Mirror variables keep their values.
    static void deleteAllSettings();
    // The https sign-up address (the setting, else the default).
    static QString mailingListAddress();

    // --- controls ---
    QCheckBox* useiCloudSwitch = nullptr;
    QCheckBox* highContrastSwitch = nullptr;
    QCheckBox* securitySwitch = nullptr;
    QCheckBox* isoDateSwitch = nullptr;
    QCheckBox* wifiControlSwitch = nullptr;
    Segments* distanceUnitsControl = nullptr;
    QCheckBox* forceEnglishSwitch = nullptr;
    QCheckBox* forceLandscapeSwitch = nullptr;
    QCheckBox* blockNotificationsSwitch = nullptr;
    Segments* dataFileExtensionControl = nullptr;
    QLabel* deviceIdLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* fileSystemLabel = nullptr;
    QLabel* copyToDropboxLabel = nullptr;
    QLabel* highSecurityLabel = nullptr;
    QLabel* scrollHintLabel = nullptr;
    QScrollArea* scrollView = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* audioSettingsButton = nullptr;
    QPushButton* colorPickerButton = nullptr;
    QPushButton* projectButton = nullptr;
    QPushButton* copyLocalFilesButton = nullptr;
    QPushButton* mailingListButton = nullptr;
    QPushButton* autoSaveButton = nullptr;
    QPushButton* removeTmpButton = nullptr;
    QPushButton* resetButton = nullptr;

    // The screen opened last from this page (it is deleted when the next one opens).
    QPointer<platform::ViewController> child;
    // The page deletes itself once dismissed (for presenters that do not keep it).
    bool deleteOnDismiss = false;

private:
    void present(platform::ViewController* screen, bool fullScreen = false);
};
