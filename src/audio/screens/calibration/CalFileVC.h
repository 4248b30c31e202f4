#pragma once
// The compensation-file chooser of the current microphone profile: lists the compensation
// files of the local calibration folder, imports and exports them, applies one or the
// device default. Works on local storage while it is open and puts the storage mode back on
// every way it closes.
#include <cstdint>
#include <functional>
#include <vector>

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "core/ui/FileListVC.h"
#include "platform/NotificationCenter.h"
#include "storage/documents/FileInformation.h"

class CalViewController;
class QPushButton;

class CalFileVC : public FileListVC {
    Q_OBJECT
public:
    // initWithNibName:bundle: — the presenting calibration screen is kept, not used.
    explicit CalFileVC(CalViewController* calViewController = nullptr, QWidget* parent = nullptr);
    ~CalFileVC() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // --- actions ---
    void importPressed();
    void exportFilePressed();
    void infoButtonPressed() override;
    void calDoneButtonPressed() override;
    void applyCalibration() override;
    void defaultCal();
    void files() {}
    void tableViewDidSelectRow(int row) override;

    // Document picker delegate.
    void documentPickerDidPickDocumentsAtURLs(const QList<QUrl>& urls);
    void documentPickerWasCancelled();

    // --- loading ---
    void loadTxtFiles() override;
    void processLoadedCalFiles();
    void fgProcessLoadedCalFiles();
    void loadDropboxCalFiles();
    void fgReloadTableData() { reloadTable(); }
    void queryHit();

    // --- helpers ---
    static QString calFilepath(const QString& name);
    void showCompFileStatus(int points);
    // Files of the calibration folder that are not compensation files: the calibration archive
    // and its set-aside copies, the multiplexer archive, the auto-save names, the device-model
    // tables, calibration logs, the download's temporary copy and hidden files. They are never
    // listed, applied or replaced by an import.
    static bool isReservedName(const QString& name);

    unsigned supportedInterfaceOrientations() const;

    // --- fields ---
    QPushButton* defaultButton = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* exportButton = nullptr;
    int32_t loadRunning = 0;
    int32_t previCloudMode = 0;
    std::vector<FileInformation> fileInfoArray;
    QPointer<CalViewController> calViewController;
    // The selected file by name, so that a reload keeps it (or drops it when it is gone).
    QString selectedFileName;

    // The screen deletes itself once closed (for presenters that do not keep it).
    bool deleteOnDismiss = false;
    // True once the storage mode has been put back.
    bool storageModeRestored() const { return restored_; }

private:
    QStringList rowNames() const override;
    void showImportFailure(const QString& file, const QString& reason);
    void restoreStorageMode();
    platform::ObserverSet observers_;
    bool restored_ = false;
    bool closing_ = false;
};
