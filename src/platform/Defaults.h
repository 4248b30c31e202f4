#pragma once
// The user-defaults store: registered defaults (memory only) under stored values (a JSON file).
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace platform {

class Defaults {
public:
    // The application's store. Until open() is called it keeps values in memory only.
    static Defaults& standard();

    Defaults() = default;
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // Loads the stored values from the file and makes it the file synchronize() writes.
    // An unreadable file is moved aside (logged) and the store starts empty.
    void open(const QString& filePath);
    QString filePath() const;
    // Drops every stored value and registered default (tests).
    void reset();

    // Registering a key again replaces its default; stored values are not touched.
    void registerDefaults(const QVariantMap& defaults);
    QVariant registeredDefault(const QString& key) const;

    // Stored value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    bool hasStoredValue(const QString& key) const;

    long long integerForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    float floatForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;

    void setObject(const QString& key, const QVariant& value);
    void setInteger(const QString& key, long long value);
    void setBool(const QString& key, bool value);
    void setDouble(const QString& key, double value);
    void setFloat(const QString& key, float value);
    void setString(const QString& key, const QString& value);
    void removeObjectForKey(const QString& key);
    // Drops every stored value and removes this store's own file; keys read back their
    // registered defaults at once.
    void removePersistentDomain();

    // Writes all stored values (never the registered defaults) atomically. Returns false,
    // logs and tells the user ("Settings Not Saved", once until a save works again) when the
    // file cannot be written; the previous file is then left as it was.
    // A change also reaches the file by itself, kWriteDelay seconds after it (changes in
    // between go in the same write), so a killed process loses at most that much. That write
    // waits for the disk on the store's writer thread, never on the caller's; every write and
    // removal of the file runs there, one after another in the order they were asked for.
    bool synchronize();
    static constexpr double kWriteDelay = 0.5;
    // Queues a write of all stored values and returns at once (a screen's Done: the window does
    // not wait for the disk). Its failure is told as the timed write's is.
    void saveInBackground();
    // Returns once every write asked for so far is done, and on the main thread tells a
    // failure of a background write that has not been told yet.
    void waitForWrites();
    // Runs on the writer thread before each write no caller waits for (tests hold the disk with it).
    void setBackgroundWriteHookForTesting(std::function<void()> hook);

    // Conversions used by the typed reads, with the platform's rules.
    static long long integerValue(const QVariant& v);
    static bool boolValue(const QVariant& v);
    static double doubleValue(const QVariant& v);

private:
    mutable std::recursive_mutex mutex_;
    QVariantMap registered_;
    QVariantMap stored_;
    QString path_;
    bool keepFile_ = false;  // an unreadable file that could not be moved aside: never written over
    bool writePending_ = false;
    // Lets an armed write find out that its store is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    void scheduleWrite();

    // The file's one writer. A job carries everything it needs, made under mutex_ when it is
    // queued, so the writer never reads the store and jobs land in the order they were asked.
    struct JobResult {
        bool done = false;
        bool ok = false;
        QString tell;  // a failure for the waiting caller to show
    };
    struct Job {
        enum class Kind { Write, Remove } kind = Kind::Write;
        QString path;
        bool keepFile = false;
        QByteArray bytes;
        bool background = false;            // no caller waits for it
        std::shared_ptr<JobResult> result;  // set when a caller waits for the job
    };
    std::mutex writerMutex_;
    std::condition_variable writerWake_, writerDone_;
    std::deque<Job> jobs_;
    bool writerBusy_ = false;
    bool writerStop_ = false;
    std::thread writer_;
    std::function<void()> backgroundWriteHook_;
    // Only the writer thread reads and sets this: told once until a save works again.
    bool saveFailed_ = false;
    QStringList untold_;  // background-write failures not yet shown (guarded by writerMutex_)

    // Called with mutex_ held, so jobs are queued in the order of the store's states.
    std::shared_ptr<JobResult> queue(Job job, bool waited);
    Job writeJob() const;
    void await(const std::shared_ptr<JobResult>& result);
    void runWriter();
    bool perform(const Job& job, QString* tell);
    void tellUntold();
    static void tell(const QString& message);
};

}  // namespace platform
