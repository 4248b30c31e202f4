#pragma once
// The full-screen page that packs the regular files of one folder into "archive.zip" on a
// thread of its own, showing which document is being added, a progress bar and Cancel.
// Closing it (or destroying it) cancels and joins the job first.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "link/documents/FolderArchiver.h"
#include "platform/ui/ViewController.h"

class QLabel;
class QProgressBar;
class QPushButton;

class CreateArchiveViewController : public platform::ViewController {
    Q_OBJECT
public:
    // Gives no page for an empty path.
    static CreateArchiveViewController* create(const QString& directoryPath, QWidget* parent = nullptr);
    ~CreateArchiveViewController() override;

    // Tests make the job's reads and writes fail through this (before the page appears).
    FolderArchiver& archiver() { return *archiver_; }
    // Runs when the page has closed (the browser reloads its list).
    void setOnClosed(std::function<void()> f) { onClosed_ = std::move(f); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    unsigned supportedInterfaceOrientations() const { return 0x1E; }

    void startArchive();
    void doCancelAction();
    bool jobRunning() const { return running_.load(); }
    bool jobStarted() const { return started_; }

    QString statusText() const;
    QString documentNameText() const;
    bool documentNameShown() const;
    int progressPercent() const;
    QString errorMessage() const { return errorMessage_; }

private:
    explicit CreateArchiveViewController(const QString& directoryPath, QWidget* parent);
    void updateProgress();
    void archiveCompleted();
    void archiveCancelled();
    void archiveError();
    void errorReturn();
    void showAlert();
    void dismissView();
    void joinJob();

    QString directoryPath_;
    std::unique_ptr<FolderArchiver> archiver_;
    QString errorMessage_;
    uint64_t fileTotal_ = 0;
    uint64_t fileIndex_ = 0;
    std::thread archiveThread_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    bool started_ = false;
    std::function<void()> onClosed_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    QLabel* statusMessage_ = nullptr;
    QProgressBar* progressView_ = nullptr;
    QLabel* documentName_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
