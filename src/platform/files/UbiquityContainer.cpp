/*
 * Runs a cloud container on an ordinary folder: files are moved in, items that exist just as a
 * placeholder are copied in from the cloud side, and items are moved or deleted. Moves in and
 * download requests first turn the path into one relative to the resolved container root, where an
 * empty result means "outside" and ends the request. They then check the names under one
 * process-wide lock and copy through AtomicFile. What exists is read from disk and settings on
 * each call; memory holds the lock, the download behaviour and a count of delayed downloads.
 */
#include "platform/files/UbiquityContainer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "platform/files/AtomicFile.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"

namespace platform {
namespace {

// Recursive because removeItem locks again when an accessor calls it inside
// coordinateWritingItemForDeleting; a plain mutex would deadlock that thread.
std::recursive_mutex& coordinationLock() {
    static std::recursive_mutex lock;
    return lock;
}

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

QString errnoText(const QString& what, const QString& path, int err) {
    return QString("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

// The stand-in's root: the setting, or the default in the data folder; "" when stored empty.
QString configuredFolder() {
    // Presence is tested before the value, since a stored blank means no container while a missing
    // setting means the default folder.
    Defaults& defaults = Defaults::standard();
    if (defaults.hasStoredValue(UbiquityContainer::kFolderKey)) {
        const QString value = defaults.stringForKey(UbiquityContainer::kFolderKey).trimmed();
        return value.isEmpty() ? QString() : QDir(value).absolutePath();
    }
    return dataDir() + "/iCloud";
}

// The path with symbolic links of its existing part resolved, for the inside-the-container
// test (a missing tail is kept as written).
QString resolvedPath(const QString& path) {
    // Walks up until a part exists, gathering the rest in tail. For /data/iCloud/new/a.txt with
    // just /data/iCloud present, tail grows to "/a.txt", then "/new/a.txt", and is appended to the
    // canonical form of /data/iCloud.
    QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString tail;
    QString head = clean;
    while (!head.isEmpty() && head != "/") {
        QFileInfo info(head);
        if (info.exists()) {
            const QString canonical = info.canonicalFilePath();
            return tail.isEmpty() ? canonical : canonical + tail;
        }
        const int slash = head.lastIndexOf('/');
        tail = head.mid(slash) + tail;
        head = slash <= 0 ? QString("/") : head.left(slash);
    }
    return clean;
}

// Does not create the folder, unlike URLForUbiquityContainerIdentifier; until it exists, paths
// count as outside. The root is resolved the same way as item paths, so the prefix test compares
// like with like.
QString containerRoot() {
    const QString folder = configuredFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return {};
    return resolvedPath(folder);
}

// The path relative to the container, or "" when it is not inside it.
QString relativeToContainer(const QString& path) {
    const QString root = containerRoot();
    if (root.isEmpty()) return {};
    const QString resolved = resolvedPath(path);
    // The added slash keeps siblings out: with root /d/iCloud, /d/iCloud2/x does not match. The
    // root itself gives "" too.
    if (!resolved.startsWith(root + "/")) return {};
    return resolved.mid(root.size() + 1);
}

// lstat does not follow links, so a link whose target is gone still counts as an item occupying
// the name.
bool pathExists(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The shared body of setUbiquitous and replaceUbiquitousItem. It copies and then unlinks instead
// of renaming, so source and container may be on different file systems.
bool moveIn(const QString& source, const QString& destination, bool replace, QString* error) {
    const QString dest = QDir::cleanPath(QDir(destination).absolutePath());
    if (relativeToContainer(dest).isEmpty()) {
        setError(error, QString("not inside the container: %1").arg(destination));
        return false;
    }
    const QFileInfo destInfo(dest);
    const QString folder = destInfo.path();
    if (!QFileInfo(folder).isDir()) {
        setError(error, QString("no folder for %1").arg(destination));
        return false;
    }
    if (!QFileInfo(source).isFile()) {
        setError(error, QString("no file at %1").arg(source));
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(coordinationLock());
    // A placeholder blocks a plain move as a real file does, because it stands for an item that
    // has not been downloaded yet. The test is made under the lock so a download cannot fill the
    // name in between.
    const QString placeholder = UbiquityContainer::placeholderPath(dest);
    if (!replace && (pathExists(dest) || pathExists(placeholder))) {
        setError(error, QString("an item exists at %1").arg(destination));
        return false;
    }
    // The container may lie outside the data folder (a folder a sync tool keeps).
    if (!AtomicFile::copyFile(source, dest, error, AtomicFile::Confinement::None,
                              replace ? AtomicFile::Replace::Yes : AtomicFile::Replace::No))
        return false;
    // Done after the copy succeeded; a failed copy leaves the placeholder, and with it the item,
    // in place.
    if (replace && pathExists(placeholder)) QFile::remove(placeholder);
    if (::unlink(QFile::encodeName(source).constData()) != 0) {
        // Saved at once, because the unlink below can overwrite errno.
        const int err = errno;
        // A move that cannot take the file away leaves it where it was: the new copy goes
        // again (a replaced item cannot come back, so that copy stays).
        if (!replace) ::unlink(QFile::encodeName(dest).constData());
        setError(error,
                 errnoText(replace ? "moved into the container, but cannot remove" : "cannot move", source, err));
        return false;
    }
    return true;
}

}  // namespace

QString UbiquityContainer::containerIdentifier() {
    const QString value = Defaults::standard().stringForKey(kIdentifierKey).trimmed();
    return value.isEmpty() ? QString(kDefaultIdentifier) : value;
}

QString UbiquityContainer::URLForUbiquityContainerIdentifier(const QString& identifier) {
    if (!identifier.isEmpty() && identifier != containerIdentifier()) return {};
    const QString folder = configuredFolder();
    if (folder.isEmpty()) return {};
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) return {};
    return folder;
}

QString UbiquityContainer::cloudFolder() {
    const QString folder = configuredFolder();
    return folder.isEmpty() ? QString() : folder + "/.cloud";
}

// cleanPath drops a trailing slash, which would otherwise leave the file name empty: "/c/a/" gives
// "/c/.a.icloud".
QString UbiquityContainer::placeholderPath(const QString& path) {
    const QFileInfo info(QDir::cleanPath(path));
    return info.path() + "/." + info.fileName() + kPlaceholderSuffix;
}

QString UbiquityContainer::nameForPlaceholder(const QString& fileName) {
    const QString suffix(kPlaceholderSuffix);
    // The size test demands at least one character of name. The suffix has 7, so ".a.icloud" (9)
    // passes and yields "a", while ".icloud" (7) gives "".
    if (fileName.size() <= 1 + suffix.size() || !fileName.startsWith('.') || !fileName.endsWith(suffix)) return {};
    return fileName.mid(1, fileName.size() - 1 - suffix.size());
}

bool UbiquityContainer::isUbiquitousItem(const QString& path) { return !relativeToContainer(path).isEmpty(); }

bool UbiquityContainer::itemExists(const QString& path) {
    return pathExists(path) || pathExists(placeholderPath(path));
}

// The real file is looked for first, so it wins over a leftover placeholder. A path outside the
// container also returns NotDownloaded; ok is what tells the two apart.
UbiquityContainer::DownloadingStatus UbiquityContainer::downloadingStatus(const QString& path, bool* ok) {
    const bool inside = isUbiquitousItem(path);
    if (inside && pathExists(path)) {
        if (ok) *ok = true;
        return DownloadingStatus::Current;
    }
    if (ok) *ok = inside && pathExists(placeholderPath(path));
    return DownloadingStatus::NotDownloaded;
}

namespace {
std::atomic<int> behaviourSetting{int(UbiquityContainer::DownloadBehaviour::Immediate)};
std::atomic<double> behaviourDelay{0.0};
std::atomic<int> downloadsUnderWay{0};
}  // namespace

void UbiquityContainer::setDownloadBehaviour(DownloadBehaviour behaviour, double delaySeconds) {
    behaviourSetting.store(int(behaviour));
    behaviourDelay.store(delaySeconds);
}

UbiquityContainer::DownloadBehaviour UbiquityContainer::downloadBehaviour() {
    return DownloadBehaviour(behaviourSetting.load());
}

bool UbiquityContainer::waitForDownloads(int timeoutMs) {
    // Polls in 5 ms steps and counts the nominal sleep. A timeout of 12 gives up at the check
    // where waited is 15; a timeout of 0 answers without sleeping.
    for (int waited = 0; downloadsUnderWay.load() > 0; waited += 5) {
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The lookup has a side effect: it creates the container folder when that is missing.
bool UbiquityContainer::hasIdentityToken() { return !URLForUbiquityContainerIdentifier().isEmpty(); }

bool UbiquityContainer::startDownloadingUbiquitousItem(const QString& path, QString* error) {
    const QString relative = relativeToContainer(path);
    if (relative.isEmpty()) {
        setError(error, QString("not inside the container: %1").arg(path));
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(coordinationLock());
        // An item already present answers true whatever the behaviour, Refused included.
        if (pathExists(path)) return true;
        if (!pathExists(placeholderPath(path))) {
            setError(error, QString("no such item: %1").arg(path));
            return false;
        }
    }
    // The lock is released by now; materialise takes it again and repeats the checks.
    switch (downloadBehaviour()) {
    case DownloadBehaviour::Immediate:
        return materialise(path, relative, error);
    case DownloadBehaviour::Refused:
        setError(error, QString("download refused: %1").arg(path));
        return false;
    case DownloadBehaviour::Never:
        return true;
    case DownloadBehaviour::Delayed:
        break;
    }
    // Counted before the thread starts, so a waitForDownloads call made right after this request
    // sees it.
    downloadsUnderWay.fetch_add(1);
    const double delay = behaviourDelay.load();
    // Captures by value, as the detached thread outlives this call. Its errors are dropped because
    // the request has already been answered; downloadingStatus shows whether the item came.
    std::thread([path, relative, delay] {
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        materialise(path, relative, nullptr);
        downloadsUnderWay.fetch_sub(1);
    }).detach();
    return true;
}

bool UbiquityContainer::materialise(const QString& path, const QString& relative, QString* error) {
    std::lock_guard<std::recursive_mutex> lock(coordinationLock());
    // Checked again because a delayed worker gets here later, when the item may have been moved in
    // or deleted.
    if (pathExists(path)) return true;
    const QString placeholder = placeholderPath(path);
    if (!pathExists(placeholder)) {
        setError(error, QString("no such item: %1").arg(path));
        return false;
    }
    // The cloud side is found by the item's own place in the container, never by anything
    // the placeholder says.
    const QString cloud = cloudFolder();
    const QString cloudRoot = resolvedPath(cloud);
    // Resolved before the prefix test, so a link under the cloud side that leads out of it is
    // refused.
    const QString source = resolvedPath(cloud + "/" + relative);
    if (!source.startsWith(cloudRoot + "/") || !QFileInfo(source).isFile()) {
        setError(error, QString("not in the cloud: %1").arg(relative));
        return false;
    }
    const QFileInfo target(resolvedPath(path));
    if (!AtomicFile::copyFile(source, target.filePath(), error, AtomicFile::Confinement::None, AtomicFile::Replace::No))
        return false;
    // Removed last, so a failed copy can be requested again.
    QFile::remove(placeholder);
    return true;
}

bool UbiquityContainer::setUbiquitous(const QString& source, const QString& destination, QString* error) {
    return moveIn(source, destination, false, error);
}

bool UbiquityContainer::replaceUbiquitousItem(const QString& source, const QString& destination, QString* error) {
    return moveIn(source, destination, true, error);
}

void UbiquityContainer::coordinateWritingItemForDeleting(const QString& path,
                                                         const std::function<void(const QString&)>& accessor) {
    // The accessor runs on the calling thread with the lock held, so moves in and downloads wait
    // until it returns.
    std::lock_guard<std::recursive_mutex> lock(coordinationLock());
    if (accessor) accessor(path);
}

bool UbiquityContainer::removeItem(const QString& path, QString* error) {
    std::lock_guard<std::recursive_mutex> lock(coordinationLock());
    bool found = false;
    bool ok = true;
    // Both names are tried even if the first removal fails; the result is then false, and error
    // holds the latest failure.
    for (const QString& p : {path, placeholderPath(path)}) {
        const QFileInfo info(p);
        if (!pathExists(p)) continue;
        found = true;
        // isDir follows links, so the link test makes a link to a folder go as a link, leaving the
        // folder's contents alone.
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(p).removeRecursively() : QFile::remove(p);
        if (!removed) {
            ok = false;
            setError(error, QString("cannot remove %1").arg(p));
        }
    }
    if (!found) setError(error, QString("no such item: %1").arg(path));
    return found && ok;
}

bool UbiquityContainer::moveItem(const QString& from, const QString& to, QString* error) {
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    // The kernel checks the name and renames in one step, so no other process can take the name in
    // between.
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // File systems without RENAME_NOREPLACE: link refuses an existing name as well.
        if (::link(src.constData(), dst.constData()) == 0) {
            ::unlink(src.constData());
            return true;
        }
        // The link's failure replaces the first error, so the message says, for example, that the
        // name exists and not that the flag is unsupported.
        err = errno;
    }
    setError(error, QString("cannot move %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(err))));
    return false;
}

}  // namespace platform
