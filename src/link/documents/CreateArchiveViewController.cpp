/*
 * Runs a FolderArchiver over one directory on a background thread and shows its progress on a page
 * that can cancel it. The first appearance calls startArchive(), which prepares the file list on
 * the calling thread and then starts the job. The job touches no widgets: progress and the final
 * result are posted to the main thread, where the page is updated and then closed, or an alert is
 * shown. Cancelling sets a shared flag, and the page closes once the job has ended.
 */
#include "link/documents/CreateArchiveViewController.h"

#include <pthread.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Alert.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"

// The way to make a page when the path may be empty: it then gives nullptr, which the caller must
// check. Otherwise the given parent, if any, owns the result.
CreateArchiveViewController* CreateArchiveViewController::create(const QString& directoryPath, QWidget* parent) {
    if (directoryPath.isEmpty()) {
        platform::logf("CreateArchiveViewController.initWithDirectoryPath: path is nil  ***");
        return nullptr;
    }
    return new CreateArchiveViewController(directoryPath, parent);
}

CreateArchiveViewController::CreateArchiveViewController(const QString& directoryPath, QWidget* parent)
    : platform::ViewController(parent),
      directoryPath_(directoryPath),
      archiver_(std::make_unique<FolderArchiver>(directoryPath)) {
    platform::logf("CreateArchiveViewController.initWithDirectoryPath: %s", qPrintable(directoryPath));
    setTitle(QStringLiteral("Create Archive"));
}

CreateArchiveViewController::~CreateArchiveViewController() {
    // The job reads the archiver: it ends before the page goes.
    cancel_ = true;
    // The flag is set before the join so that the destructor waits for a job that has been told to
    // stop, not for a full run.
    joinJob();
    platform::logf("CreateArchiveViewController.dealloc");
}

// Can be called repeatedly: after the first join the thread is no longer joinable, so the
// destructor does nothing more once a finished job has been joined.
void CreateArchiveViewController::joinJob() {
    if (archiveThread_.joinable()) archiveThread_.join();
}

void CreateArchiveViewController::viewDidLoad() {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    statusMessage_ = new QLabel(this);
    statusMessage_->setObjectName(QStringLiteral("statusMessage"));
    statusMessage_->setAlignment(Qt::AlignCenter);
    progressView_ = new QProgressBar(this);
    progressView_->setObjectName(QStringLiteral("progressView"));
    // A thousand steps give tenths of a percent, which progressPercent() divides by 10.
    progressView_->setRange(0, 1000);
    progressView_->setValue(0);
    progressView_->setTextVisible(false);
    documentName_ = new QLabel(this);
    documentName_->setObjectName(QStringLiteral("documentName"));
    documentName_->setAlignment(Qt::AlignCenter);
    documentName_->setVisible(false);
    cancelButton_ = new QPushButton(platform::localized(QStringLiteral("Cancel")), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton_, &QPushButton::clicked, this, [this] { doCancelAction(); });
    layout->addWidget(statusMessage_);
    layout->addWidget(progressView_);
    layout->addWidget(documentName_);
    layout->addSpacing(16);
    layout->addWidget(cancelButton_, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    layout->setContentsMargins(40, 20, 40, 20);
}

// The page can appear more than once, for example after something covered it; started_ keeps the
// archive from being made again.
void CreateArchiveViewController::viewDidAppear(bool) {
    if (!started_) startArchive();
}

// One run per page. The view is loaded first because updateProgress() uses the labels and the bar
// without null checks.
void CreateArchiveViewController::startArchive() {
    loadViewIfNeeded();
    if (started_) return;
    started_ = true;
    // A failed preparation ends here before a thread exists. The message must be stored first,
    // since errorReturn() both shows it and decides by it.
    if (!archiver_->prepare()) {
        errorMessage_ = archiver_->errorMessage();
        errorReturn();
        return;
    }
    fileTotal_ = uint64_t(archiver_->files().size());
    fileIndex_ = 0;
    cancel_ = false;
    // Set before the thread starts, so a press on Cancel straight afterwards already finds a
    // running job.
    running_ = true;
    // Posted calls can still be queued when the page is gone. They hold this weak pointer and do
    // nothing once it has expired, and so never touch a deleted page.
    std::weak_ptr<int> alive = life_;
    archiveThread_ = std::thread([this, alive] {
        pthread_setname_np(pthread_self(), "archiveThread");
        platform::logf("  runInBackground:\n  archiveThread = archiveThread");
        // The number passed by the archiver is ignored; updateProgress() keeps its own count, so
        // the two agree as long as there is one call per document.
        const bool ok = archiver_->run(cancel_, [this, alive](int) {
            platform::runOnMain([this, alive] {
                if (alive.lock()) updateProgress();
            });
        });
        const bool cancelled = cancel_.load();
        running_ = false;
        // Posted as the thread's last step, so the join on the main thread is short. Cancellation
        // is tested before the result: a cancelled run counts as cancelled whatever run()
        // returned, and its archive is deleted without an alert.
        platform::runOnMain([this, alive, ok, cancelled] {
            if (!alive.lock()) return;
            joinJob();
            if (cancelled)
                archiveCancelled();
            else if (!ok)
                archiveError();
            else
                archiveCompleted();
        });
    });
}

void CreateArchiveViewController::updateProgress() {
    ++fileIndex_;
    // The placeholders are filled by position. Replacing the first one leaves the second as the
    // next match, so document 3 of 8 gives "Archiving document 3 of 8". A translation lacking a
    // placeholder is left as it is.
    QString text = platform::localized(QStringLiteral("Archiving document %d of %d"));
    const qsizetype first = text.indexOf(QLatin1String("%d"));
    if (first >= 0) text.replace(first, 2, QString::number(fileIndex_));
    const qsizetype second = text.indexOf(QLatin1String("%d"));
    if (second >= 0) text.replace(second, 2, QString::number(fileTotal_));
    statusMessage_->setText(text);
    // Multiplied before dividing to keep the fraction in integers: 3 of 8 gives 3000 / 8 = 375. A
    // total of zero gives 0 instead of a division by zero.
    progressView_->setValue(fileTotal_ ? int(1000 * fileIndex_ / fileTotal_) : 0);
    const QStringList files = archiver_->files();
    // The count starts at 1 and the list at 0, hence the subtraction. A count beyond the list
    // keeps the previous name.
    if (fileIndex_ >= 1 && fileIndex_ <= uint64_t(files.size())) documentName_->setText(files[int(fileIndex_ - 1)]);
    documentName_->setVisible(true);
}

void CreateArchiveViewController::archiveCompleted() {
    platform::logf("CreateArchiveViewController.archiveCompleted");
    dismissView();
}

void CreateArchiveViewController::archiveCancelled() {
    platform::logf("CreateArchiveViewController.archiveCancelled");
    archiver_->deleteArchive();
    dismissView();
}

// The message is copied before showAlert() reads it. The page stays open until the user confirms
// the alert, which then closes it.
void CreateArchiveViewController::archiveError() {
    platform::logf("CreateArchiveViewController.archiveError");
    errorMessage_ = archiver_->errorMessage();
    showAlert();
    archiver_->deleteArchive();
}

void CreateArchiveViewController::errorReturn() {
    showAlert();
    // A folder without documents made no archive; one that could not be removed stays.
    if (errorMessage_ != QLatin1String("The archive file could not be removed.")) archiver_->deleteArchive();
}

void CreateArchiveViewController::showAlert() {
    auto alert = platform::Alert::make(platform::localized(QStringLiteral("Create Archive Error")), errorMessage_);
    // The alert may outlast the page, so its action holds a guarded pointer that turns null when
    // the page is deleted.
    QPointer<CreateArchiveViewController> self(this);
    alert->addAction(platform::localized(QStringLiteral("OK")), platform::AlertAction::Style::Default,
                     [self](platform::Alert&) {
                         if (self) self->dismissView();
                     });
    platform::Alert::present(alert);
}

// The close callback runs on both paths: through the dismissal when the page was presented, or
// directly when it was not. An empty callback is skipped in the direct case.
void CreateArchiveViewController::dismissView() {
    std::function<void()> closed = onClosed_;
    if (presentingViewController())
        dismissViewController(true, closed);
    else if (closed)
        closed();
}

// Just requests the stop and returns. The page closes later in archiveCancelled(), once the job
// has ended. With no job running, a press is logged and nothing else.
void CreateArchiveViewController::doCancelAction() {
    if (running_.load()) {
        cancel_ = true;
        platform::logf("CreateArchiveViewController.doCancelAction: cancelling archiveThread");
    } else {
        platform::logf("CreateArchiveViewController.doCancelAction: thread is %s", cancel_.load() ? "cancelled"
                                                                                   : started_     ? "finished"
                                                                                                  : "UNKNOWN STATE");
    }
}

QString CreateArchiveViewController::statusText() const { return statusMessage_ ? statusMessage_->text() : QString(); }
QString CreateArchiveViewController::documentNameText() const {
    return documentName_ ? documentName_->text() : QString();
}
// Asks isHidden() rather than isVisible(), which would also be false while the page itself is not
// on screen.
bool CreateArchiveViewController::documentNameShown() const { return documentName_ && !documentName_->isHidden(); }
// Integer division drops the tenths: a bar value of 375 gives 37. Before the view is loaded the
// result is 0.
int CreateArchiveViewController::progressPercent() const { return progressView_ ? progressView_->value() / 10 : 0; }
