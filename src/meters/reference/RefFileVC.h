#pragma once
// The file list of the reference folder for one curve (upper or lower) of a ReferenceCurve:
// files are imported, deleted, applied to the curve or the curve cleared. Works on the local
// documents folder, or in the iCloud storage mode on the container through the storage facade.
#include <cstdint>
#include <memory>
#include <vector>

#include <QList>
#include <QString>
#include <QUrl>

#include "core/ui/FileListVC.h"
#include "meters/reference/ReferenceCurve.h"
#include "platform/NotificationCenter.h"
#include "storage/documents/FileInformation.h"

class QPushButton;
namespace platform {
class MetadataQuery;
}

class RefFileVC : public FileListVC {
    Q_OBJECT
public:
    static constexpr const char* kRefCurveApplied = "refCurveApplied";

    explicit RefFileVC(QWidget* parent = nullptr);
    ~RefFileVC() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void loadTxtFiles() override;
    void processLoadedCalFiles();
    void queryHit();
    void loadDropboxCalFiles();

    void tableViewDidSelectRow(int row) override;
    // A row's deletion (its context menu or the Delete key).
    void tableViewCommitDelete(int row);
    void deleteFileAtIndex(int index);
    void applyCalibration() override;
    void showCompFileStatus(int count);
    void defaultCal();
    void importFiles();
    void documentPickerDidPickDocumentsAtURLs(const QList<QUrl>& urls);
    void importFile(const QString& path);
    void infoButtonPressed() override;
    void calDoneButtonPressed() override;
    void cancelLocalPressed() { cancelLocal = true; }
    void selectedFileChanged(const QString& name) {
        if (!name.isNull()) currentFileName = name;
    }
    void setTheCurrentFileName(const QString& name) { currentFileName = name; }
    QString getTheCurrentFileName() const { return currentFileName; }
    unsigned supportedInterfaceOrientations() const { return 30; }
    bool prefersStatusBarHidden() const { return false; }

    // The plain file name a picked URL may take here (its decoded last component); empty when
    // it has none.
    static QString plainNameForUrl(const QUrl& url);

    QPushButton* localButton = nullptr;
    QPushButton* clearButton = nullptr;
    int32_t isUpper = 1;
    std::shared_ptr<ReferenceCurve> referenceCurve;
    QString currentFileName;
    bool cancelLocal = false;
    std::vector<FileInformation> fileInfoArray;
    std::shared_ptr<platform::MetadataQuery> myQuery;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QStringList rowNames() const override;
    int loadCurve(const QString& path);
    void applyFromContainer(const FileInformation& entry, const QString& path);
    platform::ObserverSet observers_;
    platform::ObserverSet appearanceObservers_;
    bool appearanceObserved_ = false;
    bool closing_ = false;
};
