// Reads and writes of a record's arrays, byte blocks and texts, locally or as container
// documents, and the document caches.
#include <map>
#include <memory>
#include <mutex>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include "core/hub/SharedState.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileDates.h"
#include "platform/Log.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/documents/DataFileDoc.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/DropBoxHelperPrivate.h"
#include "storage/files/SaveRecallFileType.h"
#include "storage/screens/SaveRecallViewController.h"
#include "storage/formats/PropertyList.h"
#include "platform/FileNames.h"

using platform::logf;

namespace {

// The document caches: what the screens last opened or a save last wrote. Saves complete
// on the main thread, but the lock keeps any reader safe.
struct Caches {
    // Guards every field below. A std::mutex is not recursive, so code holding it must not call
    // storeArray, storeData or another function that takes it.
    std::mutex lock;
    // Invalid means nothing is stored, which differs from a stored empty list.
    QVariant binArray;
    QVariant hdrArray;
    // Byte blocks by extension (with its dot), and the one stored last.
    std::map<QString, QByteArray> dataByExt;
    QByteArray data;
    QString lastAutosaveExt = QString("");
};
// A function-local static is built on first use, and C++ makes that safe even when two threads
// arrive together.
Caches& caches() {
    static Caches c;
    return c;
}

// Gives cache keys one form: "wav" and ".wav" both become ".wav", and an empty extension stays
// empty.
QString dotted(const QString& ext) { return ext.isEmpty() || ext.startsWith('.') ? ext : "." + ext; }

// Every local write of the facade: whole or not at all, the reason logged and handed on.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QString why;
    // An empty path stops the expression before the writer is called, so the reason has to be
    // filled in by the next line.
    const bool ok = !path.isEmpty() && platform::AtomicFile::writeWhole(path, bytes, &why);
    if (path.isEmpty()) why = QStringLiteral("no file name");
    if (!ok) logf("-could not write %s: %s", qPrintable(path), qPrintable(why));
    // The caller's error string is touched only on failure; after a success it keeps whatever it
    // held.
    if (!ok && error) *error = why;
    return ok;
}

// The answer of a save that ends at once, through the completion as well.
bool answer(bool ok, const QString& error, const DropBoxHelper::SaveCompletion& done) {
    // The completion runs before the save function returns, so a caller must be ready for it
    // before it sees the return value.
    if (done) done(ok, error);
    return ok;
}

QString strictUtf8(const QByteArray& bytes, bool* ok) {
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() gives a lazy result, and assigning it to a QString does the conversion. With auto
    // here, hasError() would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    *ok = !decoder.hasError();
    // An empty file must give an empty, non-null text, because readTextFileFrom uses null for a
    // failed read.
    return text.isNull() ? QString("") : text;
}

// <folder>/<file>[.<ext less its dot>] inside the container, or none.
QString documentURL(const QString& folder, const QString& file, const QString& ext) {
    QString name = file;
    // The first character is dropped as the dot, so ext must come with it: "rec" and ".hdr" give
    // "rec.hdr", but "hdr" would give "rec.dr".
    if (!ext.isEmpty()) name += "." + ext.mid(1);
    const QString bare = dropbox_detail::bareComponent(name);
    if (bare.isNull()) return {};
    return folder + "/" + bare;
}

enum class DocKind { Array, Data };

// Saves a document into the current type's folder of the internal class; posts the ended
// notice in every case, with "saved".
void saveDocument(DocKind kind, const QVariantList& array, const QByteArray& data, const QString& file,
                  const QString& ext, const QDateTime& date, DropBoxHelper::SaveCompletion done) {
    // Array and data saves post different notices, so an observer can wait for one kind alone.
    const char* ended = kind == DocKind::Array ? DropBoxHelper::kArrayFileCopiedToICloud
                                               : DropBoxHelper::kDataFileCopiedToICloud;
    DropBoxHelper::rootDirectoryForICloudSubpath(
        SaveRecallFileTypeTable::docFolderForCurrentType(), "internal", [=](const QString& folder) {
            // A missing folder and a name that is not a bare component both end as a null URL and
            // share the failure path below.
            const QString url = folder.isNull() ? QString() : documentURL(folder, file, ext);
            if (url.isNull()) {
                logf("  Could not retrieve a ubiquityURL ");
                dropbox_detail::post(ended, {{DropBoxHelper::kSavedKey, false}});
                if (done) done(false, QStringLiteral("the iCloud folder is not available"));
                return;
            }
            std::shared_ptr<StorageDocument> doc;
            if (kind == DocKind::Array) {
                // The contents are set through the concrete type, since docArray and docData
                // belong to the two subclasses; after that the code works through the base
                // pointer.
                auto a = std::make_shared<ArrayFileDoc>(url);
                a->docArray = array;
                doc = a;
            } else {
                auto d = std::make_shared<DataFileDoc>(url);
                d->docData = data;
                doc = d;
            }
            // The completion captures the shared pointer by value, which keeps the document alive
            // until the save has ended.
            doc->saveToURL(url, platform::Document::SaveOperation::ForCreating, [=](bool success) {
                if (success) {
                    // The caches change only after a successful save, and before any notice is
                    // posted, so an observer that reads them on the notice finds the new contents.
                    if (kind == DocKind::Array)
                        DropBoxHelper::storeArray(array, ext);
                    else
                        DropBoxHelper::storeData(data, ext);  // shared, not copied: a data file may be large
                    // An invalid date, as passed by writeDataWithSecurity and writeDataToDropbox,
                    // leaves the file's own dates alone.
                    if (date.isValid()) DropBoxHelper::setFileToDate(url, date);
                    if (!ext.isEmpty()) {
                        // Taken only now, after storeArray or storeData has released the same
                        // lock; calling them inside this scope would deadlock.
                        std::lock_guard<std::mutex> guard(caches().lock);
                        caches().lastAutosaveExt = ext;
                    }
                    if (quickSaveRunning.load())
                        dropbox_detail::post(DropBoxHelper::kWriteArrayCompleteForExt, {{"ext", ext}});
                    doc->closeWithCompletion({});
                } else {
                    logf("  did not save");
                }
                // Posted after the caches, the date and the autosave extension are set, and before
                // the completion runs.
                dropbox_detail::post(ended,
                                     {{DropBoxHelper::kSavedKey, success}, {DropBoxHelper::kDestinationPathKey, url}});
                if (done) done(success, doc->saveError());
            });
        });
}

}  // namespace

// In iCloud mode true means only that the save was started, and the outcome comes through done and
// the ended notice. Locally the result is final on return, and path alone names the file; file,
// ext and date serve the container document.
bool DropBoxHelper::writeArray(const QVariantList& array, const QString& path, const QString& file, const QString& ext,
                               const QDateTime& date, SaveCompletion done) {
    if (!dropbox_detail::isICloudMode()) {
        QString error = path.isEmpty() ? QStringLiteral("no file name") : QString();
        const bool ok = !path.isEmpty() && PropertyList::writeXmlFile(array, path, &error);
        if (!ok) logf("-could not write array to %s: %s", qPrintable(path), qPrintable(error));
        // Posted after a failed local write too, so it does not prove that the file changed.
        dropbox_detail::post(kFileStoreModified);
        return answer(ok, error, done);
    }
    saveDocument(DocKind::Array, array, {}, file, ext, date, std::move(done));
    return true;
}

bool DropBoxHelper::writeNSData(const QByteArray& data, const QString& path, const QString& file, const QString& ext,
                                const QDateTime& date, SaveCompletion done) {
    if (!dropbox_detail::isICloudMode()) {
        if (dropbox_detail::noLocalStorage() || path.isEmpty())
            return answer(false, QStringLiteral("no local storage"), done);
        QString target = path;
        if (!ext.isEmpty()) {
            const QFileInfo info(path);
            const QString suffix = info.suffix();
            // Swaps the extension: "/d/rec.tmp" has suffix "tmp", so 3 + 1 characters go and
            // ".wav" makes "/d/rec.wav". Without a suffix the whole path is the base. An empty ext
            // skips all this and writes to path as given.
            const QString base = suffix.isEmpty() ? path : path.chopped(suffix.size() + 1);
            target = base + "." + ext.mid(1);
        }
        QString error;
        const bool ok = writeAtomically(target, data, &error);
        return answer(ok, error, done);
    }
    saveDocument(DocKind::Data, {}, data, file, ext, date, std::move(done));
    return true;
}

bool DropBoxHelper::writeStringToPath(const QString& text, const QString& path, QString* error) {
    if (dropbox_detail::noLocalStorage() || path.isEmpty()) {
        if (error) *error = QStringLiteral("no local storage");
        return false;
    }
    // UTF-8: an ASCII note keeps its bytes, and nothing typed is lost.
    return writeAtomically(path, text.toUtf8(), error);
}

bool DropBoxHelper::writeString(const QString& text, const QString& file, const QString& type, const QString& subpath,
                                QString* error) {
    QString name;
    if (!file.isNull()) {
        // file may be a file URL or a path; either way only its last component is kept, so its
        // folder never decides where the text goes.
        const QUrl url(file);
        const QString last = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : QFileInfo(file).fileName();
        name = FileNames::withoutExtension(last);
    }
    // Null and empty subpaths differ: only null picks the overload without a subfolder.
    const QString path = subpath.isNull() ? pathForPublicFile(name, type, true)
                                          : pathForPublicFile(name, subpath, type, true);
    logf("writeString::%s", qPrintable(path));
    const bool ok = writeAtomically(path, text.toUtf8(), error);
    // Copied only once the local file is complete and the text bit is set. The copy does nothing
    // outside iCloud mode, and its outcome does not change the answer.
    if (ok && (dropboxModeBits.load() & DropboxCopyTextFiles)) copyLocalFileToDropboxFromLocalpath(path, subpath);
    return ok;
}

bool DropBoxHelper::writeCsvString(const QString& text, const QString& file, QString* error) {
    // The record's base name as it stands: record "x.y" exports to x.y.txt, never over x's.
    const QString path = pathForPublicFile(QFileInfo(file).fileName(), ".txt", true);
    const bool ok = writeAtomically(path, text.toUtf8(), error);
    // The null subpath makes the copy go to the current type's folder.
    if (ok && (dropboxModeBits.load() & DropboxCopyTextFiles)) copyLocalFileToDropboxFromLocalpath(path, QString());
    return ok;
}

// The third argument is not used. An empty path is refused inside writeAtomically.
bool DropBoxHelper::writeData(const QByteArray& data, const QString& path, const QString&, QString* error) {
    if (dropbox_detail::noLocalStorage()) {
        if (error) *error = QStringLiteral("no local storage");
        return false;
    }
    return writeAtomically(path, data, error);
}

bool DropBoxHelper::writeObject(const QVariant&, const QString&, const QString&) {
    return !dropbox_detail::noLocalStorage();
}

// In iCloud mode file names the document and path is ignored; locally it is the reverse. The fixed
// ".bin" also decides the cache slot and the autosave extension after a successful save.
bool DropBoxHelper::writeDataWithSecurity(const QByteArray& data, const QString& path, const QString& file,
                                          SaveCompletion done) {
    if (dropbox_detail::isICloudMode()) {
        saveDocument(DocKind::Data, {}, data, file, ".bin", {}, std::move(done));
        return true;
    }
    if (dropbox_detail::noLocalStorage()) return answer(false, QStringLiteral("no local storage"), done);
    // Private files are made owner-only by the writer itself, from their creation on.
    QString error;
    const bool ok = writeAtomically(path, data, &error);
    return answer(ok, error, done);
}

bool DropBoxHelper::writeDataToDropbox(const QByteArray& data, const QString& file, SaveCompletion done) {
    if (dropbox_detail::isICloudMode()) {
        // With no extension the file name is used as it stands. The bytes then reach only the
        // last-stored slot of the cache, and the autosave extension is not changed.
        saveDocument(DocKind::Data, {}, data, file, QString(), {}, std::move(done));
        return true;
    }
    // Outside iCloud mode there is nothing to copy, which counts as success.
    return answer(true, QString(), done);
}

// In iCloud mode the answer comes from the cache, not from path, so a save or storeArray has to
// come first. ext must match ".bin" or ".hdr" exactly, dot included, although storeArray accepts
// both forms.
QVariant DropBoxHelper::readArrayFileFrom(const QString& path, const QString&, const QString& ext) {
    if (!dropbox_detail::isICloudMode()) {
        if (dropbox_detail::noLocalStorage()) return {};
        const QVariant value = path.isEmpty() ? QVariant() : PropertyList::readFile(path);
        // A property list may hold another type at its root, such as a dictionary; callers get
        // either a list or an invalid value.
        if (value.typeId() != QMetaType::QVariantList) {
            logf("-could not get array from %s", qPrintable(path));
            return {};
        }
        return value;
    }
    std::lock_guard<std::mutex> guard(caches().lock);
    if (ext == ".bin") return caches().binArray;
    if (ext == ".hdr") return caches().hdrArray;
    logf("**-->readArrayFileFrom: couldn't determine array to return for ext %s", qPrintable(ext));
    return {};
}

QByteArray DropBoxHelper::readDataFileFrom(const QString& path, const QString&, const QString& ext) {
    if (dropbox_detail::isICloudMode()) {
        std::lock_guard<std::mutex> guard(caches().lock);
        const auto it = caches().dataByExt.find(dotted(ext));
        // An extension that was never stored falls back to the block stored last, whatever its
        // extension was.
        return it != caches().dataByExt.end() ? it->second : caches().data;
    }
    if (dropbox_detail::noLocalStorage() || path.isEmpty()) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    // Null is kept for a file that could not be read; an empty file answers empty but not null.
    if (bytes.isNull()) bytes = QByteArray("");
    return bytes;
}

QString DropBoxHelper::readTextFileFrom(const QString& path) {
    if (dropbox_detail::noLocalStorage() || path.isEmpty()) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    bool ok = false;
    const QString text = strictUtf8(f.readAll(), &ok);
    // Bytes that are not valid UTF-8 answer null, the same as a file that cannot be opened, rather
    // than a text with replaced characters.
    return ok ? text : QString();
}

void DropBoxHelper::storeArray(const QVariantList& array, const QString& ext) {
    // Accepts the extension with or without its dot: ".bin" has 4 characters and is cut to "bin",
    // "hdr" stays. A null one means "bin"; an empty, non-null one matches neither and is only
    // logged.
    const QString cut = ext.isNull() ? QString("bin") : (ext.size() > 3 ? ext.right(3) : ext);
    std::lock_guard<std::mutex> guard(caches().lock);
    if (cut == "bin")
        caches().binArray = QVariantList(array);
    else if (cut == "hdr")
        caches().hdrArray = QVariantList(array);
    else
        logf("  Error: could not determine file type to store for ext %s", qPrintable(cut));
}

// Sets only the last-stored slot. Blocks already held by extension stay and are still preferred by
// readDataFileFrom.
void DropBoxHelper::storeData(const QByteArray& data) {
    std::lock_guard<std::mutex> guard(caches().lock);
    caches().data = data;
}

void DropBoxHelper::storeData(const QByteArray& data, const QString& ext) {
    std::lock_guard<std::mutex> guard(caches().lock);
    // Both slots are set under one lock, so a reader cannot see one without the other.
    if (!ext.isEmpty()) caches().dataByExt[dotted(ext)] = data;
    caches().data = data;
}

// Keeps the last autosave extension, which is not part of a recalled record's contents;
// dropboxResetCachesForTesting clears that too.
void DropBoxHelper::clearRecallCaches() {
    std::lock_guard<std::mutex> guard(caches().lock);
    caches().binArray = QVariant();
    caches().hdrArray = QVariant();
    caches().dataByExt.clear();
    caches().data = QByteArray();
}

QString DropBoxHelper::retrieveAutosaveExt() {
    std::lock_guard<std::mutex> guard(caches().lock);
    return caches().lastAutosaveExt;
}

// Answers the creation date, not the modification date; an invalid date is logged and returned.
QDateTime DropBoxHelper::getFileDate(const QString& path) {
    const QDateTime date = platform::creationDate(path);
    if (!date.isValid()) logf("file %s Not found", qPrintable(path));
    return date;
}

void DropBoxHelper::setFileToDate(const QString& path, const QDateTime& date) {
    const QUrl url(path);
    // Accepts a file URL or a plain path; saveDocument passes a plain one.
    const QString local = url.isLocalFile() ? url.toLocalFile() : path;
    platform::setCreationDate(local, date);
    platform::setModificationDate(local, date);
}

void dropboxResetCachesForTesting() {
    std::lock_guard<std::mutex> guard(caches().lock);
    caches().binArray = QVariant();
    caches().hdrArray = QVariant();
    caches().dataByExt.clear();
    caches().data = QByteArray();
    caches().lastAutosaveExt = QString("");
}
