/*
 * Builds and checks file paths under the local document folder and the iCloud container, and keeps
 * the cache limit of the second cloud service. Local paths come from one builder that reduces
 * names to bare components, then tests the joined path against the document folder. Container
 * paths rest on a single published string; lookups that do not resolve it themselves answer none
 * until another call has. Container folders are created on the global thread pool, and the outcome
 * reaches the caller through a completion on the main thread. A null QString stands for none.
 */
#include "storage/files/DropBoxHelper.h"

#include <atomic>

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>
#include <QVariantMap>

#include "platform/FileNames.h"
#include "core/hub/SharedState.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/files/DropBoxHelperPrivate.h"
#include "storage/files/SaveRecallFileType.h"
#include "storage/StorageSettingKeys.h"

using platform::logf;

namespace {

// C, published once. The string is never changed or freed after publication, so any thread
// may read it without a lock.
std::atomic<const QString*> publishedDocumentsURL{nullptr};

// Answers the published string, or asks for the container and publishes the result. A missing
// container publishes nothing, so the next call asks again.
const QString* resolveDocumentsURL() {
    if (const QString* known = publishedDocumentsURL.load(std::memory_order_acquire)) return known;
    const QString container = platform::UbiquityContainer::URLForUbiquityContainerIdentifier(
        platform::UbiquityContainer::containerIdentifier());
    if (container.isEmpty()) return nullptr;
    // Cleaning drops doubled and trailing slashes, which the prefix tests and the cutting by root
    // length elsewhere rely on.
    auto* url = new QString(QDir::cleanPath(container + "/Documents"));
    const QString* expected = nullptr;
    // Two threads may get here together, but one exchange succeeds. On failure expected receives
    // the winner's pointer, so the loser frees its own string and both answer the same one.
    if (!publishedDocumentsURL.compare_exchange_strong(expected, url, std::memory_order_acq_rel)) {
        delete url;
        return expected;
    }
    return url;
}

// Tabs and Unicode space separators, the no-break space included; line breaks do not count.
bool isBlank(QChar c) { return c == '\t' || c.category() == QChar::Separator_Space; }

// The answer tells that the folder was missing, not that creating it worked.
bool makeFolderIfMissing(const QString& path, const char* logFormat, const QString& logArgument) {
    if (QFileInfo::exists(path)) return false;
    logf(logFormat, qPrintable(logArgument));
    QDir().mkpath(path);  // a failure shows in the later file operation
    return true;
}

// The second cloud service's cache limit (kept for its settings key only).
std::atomic<float> cacheLimit{0.0f};

// A private or public path: base/<folder>/<name><type>, every part checked.
QString buildPath(const char* nilLog, const QString& base, const QString& folder, const QString& name,
                  const QString& type, bool mayBeNew) {
    if (name.isNull()) return {};
    const QString trimmed = dropbox_detail::trimBlanks(name);
    if (dropbox_detail::noLocalStorage()) return {};
    // The type is appended before the check so that the check covers the complete file name.
    const QString file = dropbox_detail::bareComponent(trimmed + type);
    const QString dir = dropbox_detail::bareComponent(folder);
    // A null type needs its own test: appending it changes nothing, so the joined name would still
    // look valid.
    if (type.isNull() || file.isNull() || dir.isNull()) {
        logf("%s", nilLog);
        return {};
    }
    const QString path = base + "/" + dir + "/" + file;
    // A second check, on the joined and cleaned path as a whole, after the checks on its parts.
    if (!dropbox_detail::isInside(path, DropBoxHelper::documentsDirectory())) {
        logf("%s", nilLog);
        return {};
    }
    if (mayBeNew || QFileInfo::exists(path)) return path;
    return {};
}

}  // namespace

namespace dropbox_detail {

QString trimBlanks(const QString& s) {
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isBlank(s[start])) ++start;
    while (end > start && isBlank(s[end - 1])) --end;
    // For a name of blanks alone start meets end and the result is empty. For " ab" plus a tab,
    // start is 1 and end is 3, which leaves "ab".
    return s.mid(start, end - start);
}

QString bareComponent(const QString& name) {
    if (name.isNull()) return {};
    const QString bare = FileNames::bareName(trimBlanks(name));
    // An embedded NUL is refused because C file functions would end the name there.
    if (bare.isEmpty() || bare.contains(QChar(0))) return {};
    return bare;
}

// Compares cleaned text and does not look at the disk. The added slash keeps a sibling out:
// /d/Docs2/x is not inside /d/Docs. The folder itself does not count as inside.
bool isInside(const QString& path, const QString& folder) {
    const QString p = QDir::cleanPath(path);
    const QString f = QDir::cleanPath(folder);
    return !f.isEmpty() && p.startsWith(f + "/") && p.size() > f.size() + 1;
}

bool resolveContainer() { return resolveDocumentsURL() != nullptr; }

bool isICloudMode() { return iCloudStorageMode.load(std::memory_order_relaxed) != 0; }

bool noLocalStorage() { return dropboxModeBits.load(std::memory_order_relaxed) & DropboxNoLocalStorage; }

void post(const char* name, const QVariantMap& userInfo) {
    platform::NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
}

}  // namespace dropbox_detail

QString DropBoxHelper::documentsDirectory() { return platform::documentsDir(); }

QString DropBoxHelper::pathForFile(const QString& name, const QString& type, bool mayBeNew) {
    return buildPath("Got nil filePath", documentsDirectory(), SaveRecallFileTypeTable::docFolderForCurrentType(), name,
                     type, mayBeNew);
}

QString DropBoxHelper::pathForPublicFile(const QString& name, const QString& subpath, const QString& type,
                                         bool mayBeNew) {
    // Null, not merely empty, selects the current type's folder.
    const QString folder = subpath.isNull() ? SaveRecallFileTypeTable::docFolderForCurrentType() : subpath;
    return buildPath("Got nil publicFilePath", documentsDirectory() + "/public", folder, name, type, mayBeNew);
}

QString DropBoxHelper::pathForPublicFile(const QString& name, const QString& type, bool mayBeNew) {
    return pathForPublicFile(name, QString(), type, mayBeNew);
}

bool DropBoxHelper::isFilepathPublic(const QString& path) {
    const QStringList parts = QDir::cleanPath(path).split('/', Qt::SkipEmptyParts);
    // For /d/public/cal/a.txt the parts are d, public, cal and a.txt, so index 4 - 3 = 1 is
    // tested. The size test keeps the index from going negative.
    return parts.size() >= 3 && parts[parts.size() - 3] == "public";
}

QString DropBoxHelper::sanitizeFileNameString(const QString& name) {
    QString out;
    out.reserve(name.size());
    // Marks are kept so that a letter followed by a combining accent survives. Dots are replaced
    // too: "Run 1.5" becomes "Run_1_5", so an extension has to be added afterwards.
    for (const QChar c : name) out += (c.isLetterOrNumber() || c.isMark()) ? c : QChar('_');
    return out;
}

QString DropBoxHelper::pathByReplacingPathComponent(const QString& path, const QString& from, const QString& to) {
    const QString clean = QDir::cleanPath(path);
    // The container root is empty until resolved and is then skipped.
    for (const QString& root : {iCloudDocumentsURL(), documentsDirectory()}) {
        if (root.isEmpty() || !dropbox_detail::isInside(clean, root)) continue;
        // With root /d, from A and to B, /d/A/x/f.bin leaves A/x/f.bin; the slash is at 1, the
        // first part is A, and the result is /d/B/x/f.bin.
        const QString rest = clean.mid(root.size() + 1);
        const qsizetype slash = rest.indexOf('/');
        const QString first = slash < 0 ? rest : rest.left(slash);
        if (first != from) return path;
        return root + "/" + to + (slash < 0 ? QString() : rest.mid(slash));
    }
    return path;
}

QString DropBoxHelper::urlByReplacingPathComponent(const QString& path, const QString& from, const QString& to) {
    return QUrl::fromLocalFile(pathByReplacingPathComponent(path, from, to)).toString();
}

void DropBoxHelper::createClassPathIfNeeded(const QString& folder) {
    if (dropbox_detail::isICloudMode()) logf("** Create directory for iCloud %s NOT IMPLEMENTED", qPrintable(folder));
}

// The acquire load pairs with the publishing exchange, so a non-null pointer leads to a fully
// built string.
QString DropBoxHelper::iCloudDocumentsURL() {
    const QString* url = publishedDocumentsURL.load(std::memory_order_acquire);
    return url ? *url : QString();
}

void DropBoxHelper::initializeiCloudAccessWithCompletion(std::function<void(bool)> completion) {
    QThreadPool::globalInstance()->start([completion = std::move(completion)] {
        const bool available = resolveDocumentsURL() != nullptr;
        // The worker's lambda is not mutable, so its completion is const and is copied into the
        // main-thread call.
        platform::runOnMain([available, completion] {
            if (!available) logf("iCloud not available");
            if (completion) completion(available);
        });
    });
}

bool DropBoxHelper::hasValidCloudToken() { return platform::UbiquityContainer::hasIdentityToken(); }

QString DropBoxHelper::URLforiCloudSubpath(const QString& subpath, const QString& className, const QString& filename) {
    QString url = iCloudDocumentsURL();
    if (url.isNull()) return {};
    // The path order is class, subpath, file name, which differs from the parameter order. An
    // empty part is skipped, while a part that fails the check rejects the whole path.
    for (const QString& part : {className, subpath, filename}) {
        if (part.isEmpty()) continue;
        const QString bare = dropbox_detail::bareComponent(part);
        if (bare.isNull()) return {};
        url += "/" + bare;
    }
    return url;
}

void DropBoxHelper::rootDirectoryForICloudSubpath(const QString& subpath, const QString& className,
                                                  std::function<void(const QString&)> completion) {
    // Resolves on the calling thread. The failure is also answered through runOnMain, so callers
    // handle both outcomes in one way.
    if (!resolveDocumentsURL()) {
        logf("------>No iCloud!");
        platform::runOnMain([completion] {
            if (completion) completion(QString());
        });
        return;
    }
    // The type is taken now, so a module switching types later does not redirect this call.
    const SaveRecallFileType type = currentFileType.load(std::memory_order_relaxed);
    const QString cls = dropbox_detail::bareComponent(className);
    const QString sub = subpath.isNull() ? QString() : dropbox_detail::bareComponent(subpath);
    // A null subpath asks for the type's folder, while one that was given but failed the check is
    // an error. Without this flag the two would look alike below and a bad subpath would end in
    // the type's folder.
    const bool badName = cls.isNull() || (!subpath.isNull() && sub.isNull());
    QThreadPool::globalInstance()->start([sub, cls, type, badName, completion = std::move(completion)] {
        QString folder;
        const QString root = DropBoxHelper::iCloudDocumentsURL();
        // When this fails, folder stays null and the completion still runs with it.
        if (!root.isNull() && !badName) {
            makeFolderIfMissing(root, "  Create directory %s", root);
            const QString classFolder = root + "/" + cls;
            makeFolderIfMissing(classFolder, "  Create class directory %s", cls);
            // A given subpath wins over the type's folder; with neither, the class folder itself
            // is the answer.
            if (!sub.isNull()) {
                folder = classFolder + "/" + sub;
                makeFolderIfMissing(folder, "  Create subpath directory %s", sub);
            } else if (type != 0 && !SaveRecallFileTypeTable::folderForType(type).isEmpty()) {
                const QString typeFolder = SaveRecallFileTypeTable::folderForType(type);
                folder = classFolder + "/" + typeFolder;
                makeFolderIfMissing(folder, "  Create filetype directory %s", typeFolder);
            } else {
                folder = classFolder;
            }
            folder = QDir::cleanPath(folder);
        }
        platform::runOnMain([folder, completion] {
            if (completion) completion(folder);
        });
    });
}

// ---------------------------------------------------------------------------------------
// The second cloud service

bool DropBoxHelper::isOnline() { return dropboxModeBits.load(std::memory_order_relaxed) != 0; }

int32_t DropBoxHelper::filesInFolder(const QString& folder) {
    importFilesFrom(folder, QString(), QString());
    return 0;
}

void DropBoxHelper::importFilesFrom(const QString&, const QString&, const QString&) {
    if (!dropbox_detail::isICloudMode()) dropbox_detail::post(kFilesCopiedToFolder);
}

void DropBoxHelper::setCurrentCacheLimit(float limit) {
    if (dropbox_detail::isICloudMode()) return;
    cacheLimit.store(limit);
    // Stored in the settings as well, where startDropBox reads it back.
    platform::Defaults::standard().setFloat(storagekeys::kDropboxCacheLimit, limit);
    logf("setting dropbox cache limit to %f (%llu)", double(limit),
         static_cast<unsigned long long>(double(limit) * 1024000000.0));
}

void DropBoxHelper::checkCacheSize() {
    if (dropbox_detail::isICloudMode()) return;
    // The limit starts at 0, so a limit that was never set becomes 16.
    if (cacheLimit.load() < 0.1f) setCurrentCacheLimit(16.0f);
}

void DropBoxHelper::startDropBox() {
    if (dropbox_detail::isICloudMode() || isLinked()) return;
    cacheLimit.store(platform::Defaults::standard().floatForKey(storagekeys::kDropboxCacheLimit));
    setCurrentCacheLimit(cacheLimit.load());
    for (const char* folder : {"public/calibration", "public/import", "public/reference"})
        createClassPathIfNeeded(folder);
}

// The next resolve asks for the container again and publishes a new string.
void DropBoxHelper::resetICloudDocumentsURLForTesting() {
    // Readers may still hold the old string; it is left in place.
    publishedDocumentsURL.store(nullptr, std::memory_order_release);
}
