/*
 * Keeps string settings in a small JSON file that other processes may also change, so nothing is
 * cached between calls. Each access works out the path anew, takes a lock file beside it and
 * parses the whole file. Changes all pass through update, which reads, asks a callback for the new
 * value and writes under one hold of the lock; setting and removing are just callbacks given to
 * it.
 */
#include "platform/SharedSuite.h"

#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>

#include "platform/files/AtomicFile.h"
#include "platform/files/DataFolder.h"
#include "platform/Log.h"

namespace platform {

namespace {
std::mutex overrideMutex;
QString folderOverride;

constexpr qint64 kMaxFileBytes = 64 * 1024;
constexpr int kLockTimeoutMs = 2000;

// Made absolute because filePath compares it as text with the current data folder.
QString defaultDataDir() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
    return QDir(base + "/quorvex").absolutePath();
}

QString configHome() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + "/.config";
    return base;
}

// The group identifier is ours, but keep it a bare folder name all the same.
QString safeGroup(const QString& group) {
    // The name becomes one path component: "a/b" turns into "a_b", while an empty name, "." and
    // ".." give the default group.
    QString g = group;
    g.replace('/', '_');
    if (g.isEmpty() || g == "." || g == "..") g = SharedSuite::kDefaultGroupIdentifier;
    return g;
}

constexpr QFileDevice::Permissions kUserOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kUserOnlyDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner;

// Parses the file strictly. A missing file is an empty object; anything but a JSON object of
// our size is unreadable (nullopt), and is then never written over: other programs keep their
// entries in it.
std::optional<QJsonObject> readObject(const QString& path) {
    QFile f(path);
    // Counting a missing file as empty, not as unreadable, is what lets the first update create
    // it.
    if (!f.exists()) return QJsonObject();
    if (!f.open(QIODevice::ReadOnly)) {
        logf("Shared settings %s unreadable: %s", qPrintable(path), qPrintable(f.errorString()));
        return std::nullopt;
    }
    if (f.size() > kMaxFileBytes) {
        logf("Shared settings %s too large, ignored", qPrintable(path));
        return std::nullopt;
    }
    QJsonParseError err{};
    // The read has its own bound, one byte over the limit, because the size was checked earlier
    // and the file may have grown since.
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(kMaxFileBytes + 1), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        logf("Shared settings %s is not a settings file, ignored", qPrintable(path));
        return std::nullopt;
    }
    return doc.object();
}

bool writeObject(const QString& path, const QJsonObject& o) {
    AtomicFile f(path, AtomicFile::Confinement::None);
    f.setOwnerOnly(true);
    // The chain stops at the first step that fails, so commit is reached only after a complete
    // write.
    if (!f.open() || !f.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) || !f.commit()) {
        logf("Could not write shared settings %s: %s", qPrintable(path), qPrintable(f.errorString()));
        return false;
    }
    return true;
}
}  // namespace

QString mainBundleIdentifier() { return QStringLiteral("com.merrowind.quorvex"); }

SharedSuite::SharedSuite(QString groupIdentifier) : group_(safeGroup(groupIdentifier)) {}

SharedSuite& SharedSuite::appGroup() {
    static SharedSuite suite;
    return suite;
}

void SharedSuite::setFolderOverride(const QString& folder) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    folderOverride = folder;
}

QString SharedSuite::filePath() const {
    QString folder;
    {
        std::lock_guard<std::mutex> lock(overrideMutex);
        folder = folderOverride;
    }
    if (folder.isEmpty()) {
        const QString data = QDir(dataDir()).absolutePath();
        // With a data folder of /tmp/t the file is /tmp/t/AppGroup/<group>/shared.json; the
        // default data folder leads to the user's configuration folder instead.
        folder = data == defaultDataDir() ? configHome() + "/" + group_ : data + "/AppGroup/" + group_;
    }
    return folder + "/" + kFileName;
}

std::optional<QString> SharedSuite::stringForKey(const QString& key) const {
    const QString path = filePath();
    QLockFile lock(path + ".lock");
    // A reader that cannot get the lock still reads: the file is only ever replaced whole.
    const bool locked = QFileInfo(path).dir().exists() && lock.tryLock(kLockTimeoutMs);
    const QJsonObject o = readObject(path).value_or(QJsonObject());
    if (locked) lock.unlock();
    const auto v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// The folder has to exist before the lock file can be made, and the lock has to be held before the
// read, or another program's change made between read and write would be lost.
bool SharedSuite::update(const QString& key, const Update& fn) {
    const QString path = filePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        logf("Could not create shared settings folder %s", qPrintable(folder));
        return false;
    }
    // Applied on every update, so a folder that already existed is narrowed to its owner too.
    QFile::setPermissions(folder, kUserOnlyDir);
    // Held until the function returns, on every path, so it also covers fn and the write. An
    // update of the same file from inside fn would wait for this lock and give up after two
    // seconds.
    QLockFile lock(path + ".lock");
    if (!lock.tryLock(kLockTimeoutMs)) {
        logf("Shared settings %s are locked by another program", qPrintable(path));
        return false;
    }
    const std::optional<QJsonObject> read = readObject(path);
    // Stopping here matters: going on with an empty object would replace the other programs'
    // entries.
    if (!read) {
        logf("Shared settings %s not changed: it could not be read", qPrintable(path));
        return false;
    }
    // The change is made to a copy of the whole object, so the other keys are written back as they
    // were read.
    QJsonObject o = *read;
    std::optional<QString> current;
    // A value that is not a string is shown to fn as no value, just as stringForKey reports it.
    if (o.value(key).isString()) current = o.value(key).toString();
    bool changed = true;
    const std::optional<QString> next = fn(current, &changed);
    // The value fn returned is dropped in this case, and leaving the file alone counts as success.
    if (!changed) return true;
    if (next)
        o.insert(key, *next);
    else
        o.remove(key);
    return writeObject(path, o);
}

bool SharedSuite::setString(const QString& key, const QString& value) {
    // The changed flag stays true, so the file is rewritten even when the value is the same.
    return update(key, [&](const std::optional<QString>&, bool*) { return std::optional<QString>(value); });
}

bool SharedSuite::removeObjectForKey(const QString& key) {
    return update(key, [](const std::optional<QString>& current, bool* changed) {
        // With no string to remove, the write is skipped and the call still succeeds.
        if (!current) *changed = false;
        return std::optional<QString>();
    });
}

}  // namespace platform
