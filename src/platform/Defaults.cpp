/*
 * Keeps settings in two layers, stored values over registered defaults, and saves the stored ones
 * as one JSON file. Reads and changes work in memory under mutex_. A change arms a timed save,
 * which queues a snapshot of the stored values as a job for one writer thread that does the disk
 * work in queue order. synchronize() and removePersistentDomain() queue a job and wait for its
 * result. writerMutex_ guards the queue and the results; it may be taken while mutex_ is held, and
 * the writer's code does not take mutex_, so waiting for a job cannot deadlock on it.
 */
#include "platform/Defaults.h"

#include <cctype>
#include <cstdlib>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>

#include "platform/files/AtomicFile.h"
#include "platform/files/FileNotice.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

namespace platform {

namespace {
constexpr int kFormatVersion = 1;

// Bool counts as a number, so true reads as 1 and as 1.0.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Leading whitespace, optional sign, digits: the string's integer value, else 0.
long long leadingInteger(const QByteArray& s) {
    const char* p = s.constData();
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = (*p++ == '-');
    long long n = 0;
    bool any = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        any = true;
        // Keeps n * 10 + 9 within the 64-bit range: once n reaches 922337203685477580, further
        // digits are passed over without being added.
        if (n < 922337203685477580LL) n = n * 10 + (*p - '0');
        ++p;
    }
    // "  -42 dB" gives -42.
    return any ? (neg ? -n : n) : 0;
}

// Locale-independent leading floating-point number, else 0.
double leadingDouble(const QByteArray& s) {
    const char* p = s.constData();
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    // No digit, or a lone point: "-", "." and "dB" give 0.
    if (p == digits || (p == digits + 1 && *digits == '.')) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        // An exponent counts only with a digit behind it: "2e" reads as 2, "1.5e3x" as 1500.
        if (std::isdigit(static_cast<unsigned char>(*e))) {
            p = e;
            while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        }
    }
    bool ok = false;
    const double d = QByteArray(start, int(p - start)).toDouble(&ok);
    return ok ? d : 0.0;
}
}  // namespace

Defaults& Defaults::standard() {
    static Defaults instance;
    return instance;
}

long long Defaults::integerValue(const QVariant& v) {
    if (!v.isValid()) return 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (!(d == d)) return 0;
        // Casting a double outside the 64-bit range is undefined, so values from 9.2e18 up, just
        // under 2^63, are clamped first. The cast then drops the fraction: -2.7 gives -2.
        if (d >= 9.2e18) return 9223372036854775807LL;
        if (d <= -9.2e18) return -9223372036854775807LL - 1;
        return static_cast<long long>(d);
    }
    if (isNumber(v)) return v.toLongLong();
    if (v.typeId() == QMetaType::QString) return leadingInteger(v.toString().toUtf8());
    return 0;
}

bool Defaults::boolValue(const QVariant& v) {
    if (!v.isValid()) return false;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return v.toDouble() != 0.0;
    if (isNumber(v)) return v.toLongLong() != 0;
    if (v.typeId() == QMetaType::QString) {
        // YES for a leading Y/y/T/t or a non-zero digit after whitespace, sign and zeros.
        const QByteArray s = v.toString().toUtf8();
        const char* p = s.constData();
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p == 'Y' || *p == 'y' || *p == 'T' || *p == 't') return true;
        if (*p == '+' || *p == '-') ++p;
        while (*p == '0') ++p;
        // "-007" stops at the 7 and is true; "0.5" stops at the point and is false.
        return *p >= '1' && *p <= '9';
    }
    return false;
}

double Defaults::doubleValue(const QVariant& v) {
    if (!v.isValid()) return 0.0;
    if (isNumber(v)) return v.toDouble();
    if (v.typeId() == QMetaType::QString) return leadingDouble(v.toString().toUtf8());
    return 0.0;
}

Defaults::~Defaults() {
    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        // Set under the lock so the writer cannot miss it between its check and its sleep. The
        // writer empties the queue before it leaves, so the join waits for those writes.
        writerStop_ = true;
    }
    writerWake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void Defaults::open(const QString& filePath) {
    // The writes for the file before land first, and none is under way while stale
    // temporaries are swept.
    waitForWrites();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    path_ = filePath;
    stored_.clear();
    keepFile_ = false;
    // A save killed before its rename leaves its temporary copy; nothing else would remove it.
    AtomicFile::removeStaleTemporaries(QFileInfo(filePath).absolutePath());
    QFile f(filePath);
    if (!f.exists()) return;
    QByteArray data;
    // A file that exists but cannot be opened leaves data empty and is handled below as an
    // unreadable one.
    if (f.open(QIODevice::ReadOnly)) data = f.readAll();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    const QJsonObject root = doc.object();
    const bool ok = err.error == QJsonParseError::NoError && doc.isObject() && root.value("version").toInt() >= 1 &&
                    root.value("values").isObject();
    if (!ok) {
        f.close();
        const QString aside = AtomicFile::moveAside(filePath, QStringLiteral(".unreadable"));
        if (aside.isEmpty()) {
            // Makes perform() leave the file alone, both when saving and when removing.
            keepFile_ = true;
            FileNotice::tell(QStringLiteral("Settings Not Read"),
                             QStringLiteral("The settings file %1 could not be read and could not be set aside. The "
                                            "program starts on its defaults and will not save over that file.")
                                 .arg(filePath));
        } else {
            FileNotice::tell(QStringLiteral("Settings Not Read"),
                             QStringLiteral("The settings file could not be read. It is kept as %1; the program "
                                            "starts on its defaults.")
                                 .arg(aside));
        }
        return;
    }
    stored_ = root.value("values").toObject().toVariantMap();
}

QString Defaults::filePath() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return path_;
}

void Defaults::reset() {
    waitForWrites();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    registered_.clear();
    stored_.clear();
    // Without a path later changes stay in memory: scheduleWrite() and synchronize() write nothing
    // then.
    path_.clear();
    keepFile_ = false;
    writePending_ = false;
}

void Defaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_.insert(it.key(), it.value());
}

QVariant Defaults::registeredDefault(const QString& key) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return registered_.value(key);
}

QVariant Defaults::objectForKey(const QString& key) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = stored_.constFind(key);
    if (it != stored_.constEnd()) return it.value();
    // With neither layer holding the key, the invalid QVariant reads as 0, false or an empty
    // string.
    return registered_.value(key);
}

bool Defaults::hasStoredValue(const QString& key) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return stored_.contains(key);
}

long long Defaults::integerForKey(const QString& key) const { return integerValue(objectForKey(key)); }
bool Defaults::boolForKey(const QString& key) const { return boolValue(objectForKey(key)); }
double Defaults::doubleForKey(const QString& key) const { return doubleValue(objectForKey(key)); }
float Defaults::floatForKey(const QString& key) const { return static_cast<float>(doubleForKey(key)); }

QString Defaults::stringForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString) return v.toString();
    // A number comes back as text, 12 as "12"; a bool gives an empty string.
    if (isNumber(v) && v.typeId() != QMetaType::Bool) return v.toString();
    return {};
}

QStringList Defaults::stringArrayForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList) return {};
    QStringList out;
    for (const QVariant& e : v.toList()) {
        // One element that is no string rejects the whole array: "a", 3 gives an empty list, not
        // "a".
        if (e.typeId() != QMetaType::QString) return {};
        out << e.toString();
    }
    return out;
}

void Defaults::setObject(const QString& key, const QVariant& value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!value.isValid()) {
        stored_.remove(key);
        return;
    }
    stored_.insert(key, value);
    scheduleWrite();
}

void Defaults::setInteger(const QString& key, long long value) { setObject(key, QVariant::fromValue(value)); }
void Defaults::setBool(const QString& key, bool value) { setObject(key, QVariant(value)); }
void Defaults::setDouble(const QString& key, double value) { setObject(key, QVariant(value)); }
// Widening to double is exact, so floatForKey() gets the same float back.
void Defaults::setFloat(const QString& key, float value) { setObject(key, QVariant(static_cast<double>(value))); }
void Defaults::setString(const QString& key, const QString& value) { setObject(key, QVariant(value)); }

void Defaults::removeObjectForKey(const QString& key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stored_.remove(key) > 0) scheduleWrite();
}

void Defaults::removePersistentDomain() {
    std::shared_ptr<JobResult> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        stored_.clear();
        // Disarms the timed save: when the timer fires it finds the flag down, unless a later
        // change raised it, and does not write the file again.
        writePending_ = false;
        Job job;
        job.kind = Job::Kind::Remove;
        job.path = path_;
        job.keepFile = keepFile_;
        // After every write queued before it, so none of them brings the file back.
        removed = queue(std::move(job), true);
    }
    // Waits with mutex_ released, so other threads can use the settings during the disk work.
    await(removed);
}

void Defaults::scheduleWrite() {
    // Called with the lock held. One write is armed at a time; it takes every change made
    // until it runs.
    if (path_.isEmpty() || writePending_ || !QCoreApplication::instance()) return;
    writePending_ = true;
    // The timer can outlast the store, so it holds a weak pointer to alive_ and touches no member
    // once that has expired.
    auto arm = [this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) return;
        afterDelay(kWriteDelay, [this, alive] {
            if (alive.expired()) return;
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            // The flag is down if synchronize(), a removal or reset() came before the timer.
            if (writePending_) saveInBackground();
        });
    };
    if (isMainThread())
        arm();
    else
        runOnMain(arm);
}

// The caller holds mutex_. The bytes are complete on return, so the writer works from its own copy
// while settings go on changing. Registered defaults are left out, so a changed default still
// takes effect for keys never stored.
Defaults::Job Defaults::writeJob() const {
    Job job;
    job.path = path_;
    job.keepFile = keepFile_;
    if (path_.isEmpty()) return job;
    QJsonObject root;
    root.insert("version", kFormatVersion);
    root.insert("values", QJsonObject::fromVariantMap(stored_));
    job.bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    return job;
}

void Defaults::saveInBackground() {
    // The timer's call already holds this lock, hence the recursive mutex.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    writePending_ = false;
    if (path_.isEmpty()) return;
    Job job = writeJob();
    job.background = true;
    queue(std::move(job), false);
}

bool Defaults::synchronize() {
    std::shared_ptr<JobResult> written;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // This write carries every change so far, so the timed one is not needed.
        writePending_ = false;
        if (path_.isEmpty()) return true;
        written = queue(writeJob(), true);
    }
    await(written);
    // Empty on success, and also for a failure already told or a kept unreadable file; ok is false
    // in those two cases.
    if (!written->tell.isEmpty()) {
        if (isMainThread())
            tell(written->tell);
        else
            runOnMain([message = written->tell] { tell(message); });
    }
    return written->ok;
}

std::shared_ptr<Defaults::JobResult> Defaults::queue(Job job, bool waited) {
    std::shared_ptr<JobResult> result;
    // Shared by caller and job, so it lives until both are done with it.
    if (waited) result = job.result = std::make_shared<JobResult>();
    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        if (!writer_.joinable()) writer_ = std::thread([this] { runWriter(); });
        // Queue order keeps an older snapshot from landing over a newer one.
        jobs_.push_back(std::move(job));
    }
    writerWake_.notify_one();
    return result;
}

void Defaults::await(const std::shared_ptr<JobResult>& result) {
    std::unique_lock<std::mutex> lock(writerMutex_);
    writerDone_.wait(lock, [&] { return result->done; });
}

void Defaults::waitForWrites() {
    {
        std::unique_lock<std::mutex> lock(writerMutex_);
        // writerBusy_ is needed because the last job leaves the queue before it is written.
        writerDone_.wait(lock, [&] { return jobs_.empty() && !writerBusy_; });
    }
    if (isMainThread()) tellUntold();
}

// The hook runs on the writer thread before each timed write, not before a waited one.
void Defaults::setBackgroundWriteHookForTesting(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(writerMutex_);
    backgroundWriteHook_ = std::move(hook);
}

void Defaults::runWriter() {
    for (;;) {
        Job job;
        std::function<void()> hook;
        {
            std::unique_lock<std::mutex> lock(writerMutex_);
            writerWake_.wait(lock, [&] { return writerStop_ || !jobs_.empty(); });
            // Reached with an empty queue only when stopping, since a job also ends the wait.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Raised under the lock that covers the pop, so waitForWrites() never sees an empty
            // queue with a job still in hand.
            writerBusy_ = true;
            if (job.background) hook = backgroundWriteHook_;
        }
        // The lock is free during the hook and the disk work, so queue() does not block on them.
        if (hook) hook();
        QString failure;
        const bool ok = perform(job, &failure);
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(writerMutex_);
            writerBusy_ = false;
            // A waited job hands its failure to the caller; a timed one has no caller, so its
            // message is put by for the main thread.
            if (job.result) {
                job.result->ok = ok;
                job.result->tell = failure;
                job.result->done = true;
            } else if (!failure.isEmpty()) {
                untold_ << failure;
                // Posts for the first message alone; later ones join the list and are told by the
                // same call.
                post = untold_.size() == 1;
            }
        }
        writerDone_.notify_all();
        if (post)
            runOnMain([this, alive = std::weak_ptr<int>(alive_)] {
                if (!alive.expired()) tellUntold();
            });
    }
}

// Runs on the writer thread, so saveFailed_ needs no lock.
bool Defaults::perform(const Job& job, QString* failure) {
    if (job.path.isEmpty()) return true;
    if (job.kind == Job::Kind::Remove) {
        // Only this store's own file; an unreadable one that was kept stays for the user to inspect.
        if (!job.keepFile && QFileInfo::exists(job.path) && !QFile::remove(job.path))
            logf("Could not remove settings file %s", qPrintable(job.path));
        return true;
    }
    // Once the user has moved the kept file away, saving works again.
    if (job.keepFile && QFileInfo::exists(job.path)) {
        logf("Settings not saved: %s is an unreadable file that is kept as it is", qPrintable(job.path));
        return false;
    }
    QDir().mkpath(QFileInfo(job.path).absolutePath());
    QString error;
    if (!AtomicFile::writeWhole(job.path, job.bytes, &error)) {
        logf("Could not write settings file %s: %s", qPrintable(job.path), qPrintable(error));
        // Told once until a save works again: the timed save retries every change.
        if (!saveFailed_) {
            saveFailed_ = true;
            *failure = QStringLiteral(
                           "The settings could not be saved to %1 (%2). Changes since the last save are lost "
                           "when the program ends.")
                           .arg(job.path, error);
        }
        return false;
    }
    // Lets the next failure be told: of fail, fail, save, fail, the first and fourth are told.
    saveFailed_ = false;
    return true;
}

void Defaults::tellUntold() {
    QStringList messages;
    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        // The swap empties the list under the lock, so each message is told once, and the telling
        // does not hold up the writer.
        messages.swap(untold_);
    }
    for (const QString& m : messages) tell(m);
}

void Defaults::tell(const QString& message) {
    FileNotice::forget(QStringLiteral("Settings Not Saved"));
    FileNotice::tell(QStringLiteral("Settings Not Saved"), message);
}

}  // namespace platform
