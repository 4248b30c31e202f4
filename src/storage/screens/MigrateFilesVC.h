#pragma once
// The one-shot tool that brings the data files kept in the local document folders into the
// iCloud container: 36 steps, each one folder and one kind of file, one file at a time. Public
// folders are moved as they are; private headers, data and Scope arrays are written anew as
// container documents and the local files stay. Works only while iCloud storage is on.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QDateTime>

#include "platform/BackgroundTask.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class MigrateFilesVC : public platform::ViewController {
    Q_OBJECT
public:
    static constexpr int kStepCount = 36;
    static constexpr int kRefreshEvery = 25;
    // A file the facade has not finished within this time is given up (logged, not counted).
    static constexpr double kFileTimeoutSeconds = 30.0;

    enum class Action { Public, Headers, Data, ScopeArrays };
    struct Step {
        QString folder;
        int type;  // -1: the current type stays
        Action action;
    };
    static Step stepAt(int n);

    explicit MigrateFilesVC(QWidget* parent = nullptr);
    ~MigrateFilesVC() override;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    void beginMigrationPressed();
    void infoPressed();
    void donePressed();
    // The step field.
    bool textFieldShouldReturn();
    void processFields();
    void updateAllFields();
    int supportedInterfaceOrientations() const { return 30; }

    // The status text as updateUI shows it.
    QString statusText() const;
    // Whether a chain of steps is still going (a file in flight after Stop counts).
    bool chainActive() const { return chainActive_; }
    // Whether a file is being read off the main thread.
    bool isReading() const { return reading_.running(); }

    // --- state ---
    int num = 0;  // files that reached the container in this run
    int migrationRunning = 0;
    int selectedTask = 0;  // 0: the whole list
    int nthTask = 0;
    int nthFile = 0;
    QString docRoot;
    QStringList fileArray;
    bool hasFileArray = false;
    QString currentFolder;
    QString currentExt;
    QString currentToExt;
    QString currentClass;
    QDateTime oldFileDate;
    QString taskName;

    QProgressBar* actInd = nullptr;
    QLabel* statusLabel = nullptr;
    QLineEdit* stepNumberField = nullptr;
    QPushButton* migrateButton = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* doneButton = nullptr;
    QPointer<platform::ViewController> infoPage;

    // Forgets the last refreshed file index (tests).
    static void resetRefreshIndexForTesting();

private:
    void startRun();
    void doNextTask();
    void endChain(bool complete);
    void startStep(const Step& step);
    void copyNextFile();
    void fileEnded(const platform::Notification& n);
    void fileTimedOut(int ticket);
    void skipFile();
    // The file is the facade's now: its notice (or the timeout) goes on to the next.
    void handOver(const QString& expected);
    // A private file as it was read on the reading thread: its bytes (data), or its array and
    // date (headers, Scope arrays); ok false for a file that cannot be taken.
    struct FileRead {
        bool ok = false;
        QByteArray bytes;
        QVariantList array;
        QDateTime date;
    };
    void fileRead(const QString& path, const QString& name, FileRead read);
    void updateFileStatus();
    void updateUI();
    QString documentsFolder() const;

    Action action_ = Action::Public;
    bool chainActive_ = false;
    int ticket_ = 0;        // the file in flight (late notices of earlier files are ignored)
    QString expectedName_;  // file name of the item the facade is writing
    QString sourcePath_;    // the local file of a public move
    int savedType_ = 0;     // the current type before the run
    platform::DelayedCall timeout_;
    platform::NotificationCenter::Token stepObserver_ = 0;
    platform::ObserverSet uiObservers_;
    platform::BackgroundTask<FileRead> reading_;  // last: ends before the rest goes
};
