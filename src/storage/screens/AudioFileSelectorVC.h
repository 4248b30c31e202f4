#pragma once
// Picks one WAV recording of the public "SPLGraph" folder (locally or in the iCloud
// container) and announces it with "AudioFileSelectedNotification", whose user information
// holds the file's path under "FilePath" (absent when Select was pressed without a row: an
// observer checks for the key). Only downloaded files with the extension "wav" (lower case)
// are listed.
#include <memory>
#include <vector>

#include <QPointer>

#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "storage/documents/FileInformation.h"

class QProgressBar;
class QPushButton;
class QTableWidget;
namespace platform {
class MetadataQuery;
}

class AudioFileSelectorVC : public platform::ViewController {
    Q_OBJECT
public:
    static constexpr const char* kAudioFileSelectedNotification = "AudioFileSelectedNotification";
    static constexpr const char* kFilePathKey = "FilePath";
    static constexpr int kFolderType = 41;  // the test type

    explicit AudioFileSelectorVC(QWidget* parent = nullptr);
    ~AudioFileSelectorVC() override;

    void viewDidLoad() override;

    void selectFilePressed();
    void donePressed();
    void infoPressed();
    void loadTestFiles();
    void processLoadedTestFiles();
    void reloadFilesFromDropbox();
    void queryHit();
    void didSelectRow(int row);
    void accessoryButtonTapped(int row);
    int rowHeight() const;

    // --- fields ---
    QTableWidget* table = nullptr;
    QProgressBar* activityIndicator = nullptr;
    QPushButton* selectButton = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* infoButton = nullptr;
    int selectedFile = -1;
    int loadRunning = 0;
    FileInformation selectedFileInfo;
    int audioFileSelected = 0;
    std::shared_ptr<platform::MetadataQuery> myQuery;
    std::vector<FileInformation> fileInfoArray;
    std::vector<FileInformation> fileList;
    QPointer<platform::ViewController> helpPage;

private:
    void updateTableWithNewFiles();
    void close();
    platform::ObserverSet observers_;
    platform::NotificationCenter::Token queryObserver_ = 0;
    int previousType_ = 0;
    bool closed_ = false;
};
