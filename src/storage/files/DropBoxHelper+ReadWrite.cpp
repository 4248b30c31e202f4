// Reads and writes of a record's arrays, byte blocks and texts, locally or as container
// documents, and the document caches.
#include <map>
#include <memory>
#include <mutex>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "platform/files/FileDates.h"
#include "platform/Log.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/documents/DataFileDoc.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/DropBoxHelperPrivate.h"
#include "storage/files/SaveRecallFileType.h"
#include "storage/screens/SaveRecallViewController.h"
#include "storage/formats/PropertyList.h"

using platform::logf;

namespace {

// The document caches: what the screens last opened or a save last wrote. Saves complete
// on the main thread, but the lock keeps any reader safe.
struct Caches {
    std::mutex lock;
    QVariant binArray;
    QVariant hdrArray;
    // Byte blocks by extension (with its dot), and the one stored last.
    std::map<QString, QByteArray> dataByExt;
    QByteArray data;
    QString lastAutosaveExt = QString("");
};
Caches& caches() {
    static Caches c;
    return c;
}

QString dotted(const QString& ext) { return ext.isEmpty() || ext.startsWith('.') ? ext : "." + ext; }

bool writeAtomically(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty()) return false;
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

bool writeInPlace(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty()) return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

QString strictUtf8(const QByteArray& bytes, bool* ok) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *ok = !decoder.hasError();
    return text.isNull() ? QString("") : text;
}

// <folder>/<file>[.<ext less its dot>] inside the container, or none.
QString documentURL(const QString& folder, const QString& file, const QString& ext) {
    QString name = file;
    if (!ext.isEmpty()) name += "." + ext.mid(1);
    const QString bare = dropbox_detail::bareComponent(name);
    if (bare.isNull()) return {};
    return folder + "/" + bare;
}

enum class DocKind { Array, Data };

// Saves a document into the current type's folder of the internal class; posts the ended
// notice in every case, with "saved".
void saveDocument(DocKind kind, const QVariantList& array, const QByteArray& data, const QString& file,
                  const QString& ext, const QDateTime& date) {
    const char* ended = kind == DocKind::Array ? DropBoxHelper::kArrayFileCopiedToICloud
                                               : DropBoxHelper::kDataFileCopiedToICloud;
    DropBoxHelper::rootDirectoryForICloudSubpath(
        SaveRecallFileTypeTable::docFolderForCurrentType(), "internal",
        [=](const QString& folder) {
            const QString url = folder.isNull() ? QString() : documentURL(folder, file, ext);
            if (url.isNull()) {
                logf("  Could not retrieve a ubiquityURL ");
                dropbox_detail::post(ended, {{DropBoxHelper::kSavedKey, false}});
                return;
            }
            std::shared_ptr<StorageDocument> doc;
            if (kind == DocKind::Array) {
                auto a = std::make_shared<ArrayFileDoc>(url);
                a->docArray = array;
                doc = a;
            } else {
                auto d = std::make_shared<DataFileDoc>(url);
                d->docData = data;
                doc = d;
            }
            doc->saveToURL(url, platform::Document::SaveOperation::ForCreating, [=](bool success) {
                if (success) {
                    if (kind == DocKind::Array)
                        DropBoxHelper::storeArray(array, ext);
                    else
                        DropBoxHelper::storeData(QByteArray(data.constData(), data.size()), ext);
                    if (date.isValid()) DropBoxHelper::setFileToDate(url, date);
                    if (!ext.isEmpty()) {
                        std::lock_guard<std::mutex> guard(caches().lock);
                        caches().lastAutosaveExt = ext;
                    }
                    if (quickSaveRunning.load())
                        dropbox_detail::post(DropBoxHelper::kWriteArrayCompleteForExt, {{"ext", ext}});
                    doc->closeWithCompletion({});
                } else {
                    logf("  did not save");
                }
                dropbox_detail::post(ended, {{DropBoxHelper::kSavedKey, success},
                                             {DropBoxHelper::kDestinationPathKey, url}});
            });
        });
}

}  // namespace

bool DropBoxHelper::writeArray(const QVariantList& array, const QString& path, const QString& file,
                               const QString& ext, const QDateTime& date) {
    if (!dropbox_detail::isICloudMode()) {
        const bool ok = !path.isEmpty() && PropertyList::writeXmlFile(array, path);
        if (!ok) logf("-could not write array to %s", qPrintable(path));
        dropbox_detail::post(kFileStoreModified);
        return ok;
    }
    saveDocument(DocKind::Array, array, {}, file, ext, date);
    return true;
}

bool DropBoxHelper::writeNSData(const QByteArray& data, const QString& path, const QString& file,
                                const QString& ext, const QDateTime& date) {
    if (!dropbox_detail::isICloudMode()) {
        if (dropbox_detail::noLocalStorage() || path.isEmpty()) return false;
        QString target = path;
        if (!ext.isEmpty()) {
            const QFileInfo info(path);
            const QString suffix = info.suffix();
            const QString base = suffix.isEmpty() ? path : path.chopped(suffix.size() + 1);
            target = base + "." + ext.mid(1);
        }
        return writeAtomically(target, data);
    }
    saveDocument(DocKind::Data, {}, data, file, ext, date);
    return true;
}

bool DropBoxHelper::writeStringToPath(const QString& text, const QString& path) {
    if (dropbox_detail::noLocalStorage() || path.isEmpty()) return false;
    // UTF-8: an ASCII note keeps its bytes, and nothing typed is lost.
    const bool ok = writeInPlace(path, text.toUtf8());
    if (ok) GeneratorPanel::setHighSecurityForFilepath(path);
    return ok;
}

bool DropBoxHelper::writeString(const QString& text, const QString& file, const QString& type,
                                const QString& subpath) {
    QString name;
    if (!file.isNull()) {
        const QUrl url(file);
        const QString last = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : QFileInfo(file).fileName();
        name = QFileInfo(last).completeBaseName();
        if (last.lastIndexOf('.') > 0) name = last.left(last.lastIndexOf('.'));
    }
    const QString path = subpath.isNull() ? pathForPublicFile(name, type, true)
                                          : pathForPublicFile(name, subpath, type, true);
    logf("writeString::%s", qPrintable(path));
    const bool ok = writeInPlace(path, text.toUtf8());
    if (ok) GeneratorPanel::setHighSecurityForFilepath(path);
    if (ok && (dropboxModeBits.load() & DropboxCopyTextFiles)) copyLocalFileToDropboxFromLocalpath(path, subpath);
    return ok;
}

bool DropBoxHelper::writeCsvString(const QString& text, const QString& file) {
    // The record's base name as it stands: record "x.y" exports to x.y.txt, never over x's.
    const QString path = pathForPublicFile(QFileInfo(file).fileName(), ".txt", true);
    const bool ok = writeInPlace(path, text.toUtf8());
    if (ok) GeneratorPanel::setHighSecurityForFilepath(path);
    if (ok && (dropboxModeBits.load() & DropboxCopyTextFiles)) copyLocalFileToDropboxFromLocalpath(path, QString());
    return ok;
}

bool DropBoxHelper::writeData(const QByteArray& data, const QString& path, const QString&) {
    if (dropbox_detail::noLocalStorage()) return false;
    return writeAtomically(path, data);
}

bool DropBoxHelper::writeObject(const QVariant&, const QString&, const QString&) {
    return !dropbox_detail::noLocalStorage();
}

bool DropBoxHelper::writeDataWithSecurity(const QByteArray& data, const QString& path, const QString& file) {
    if (dropbox_detail::isICloudMode()) {
        saveDocument(DocKind::Data, {}, data, file, ".bin", {});
        return true;
    }
    if (dropbox_detail::noLocalStorage()) return false;
    if (highSecurityEnabled.load()) {
        const bool ok = writeInPlace(path, data);
        if (!ok) logf("****>> writeWithSecurityNsdata %s NSFileProtectionKey error:\n %s", qPrintable(path), "write failed");
        GeneratorPanel::setHighSecurityForFilepath(path);
        return ok;
    }
    return writeAtomically(path, data);
}

bool DropBoxHelper::writeDataToDropbox(const QByteArray& data, const QString& file) {
    if (dropbox_detail::isICloudMode()) saveDocument(DocKind::Data, {}, data, file, QString(), {});
    return true;
}

QVariant DropBoxHelper::readArrayFileFrom(const QString& path, const QString&, const QString& ext) {
    if (!dropbox_detail::isICloudMode()) {
        if (dropbox_detail::noLocalStorage()) return {};
        const QVariant value = path.isEmpty() ? QVariant() : PropertyList::readFile(path);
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
        return it != caches().dataByExt.end() ? it->second : caches().data;
    }
    if (dropbox_detail::noLocalStorage() || path.isEmpty()) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    if (bytes.isNull()) bytes = QByteArray("");
    return bytes;
}

QString DropBoxHelper::readTextFileFrom(const QString& path) {
    if (dropbox_detail::noLocalStorage() || path.isEmpty()) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    bool ok = false;
    const QString text = strictUtf8(f.readAll(), &ok);
    return ok ? text : QString();
}

void DropBoxHelper::storeArray(const QVariantList& array, const QString& ext) {
    const QString cut = ext.isNull() ? QString("bin") : (ext.size() > 3 ? ext.right(3) : ext);
    std::lock_guard<std::mutex> guard(caches().lock);
    if (cut == "bin")
        caches().binArray = QVariantList(array);
    else if (cut == "hdr")
        caches().hdrArray = QVariantList(array);
    else
        logf("  Error: could not determine file type to store for ext %s", qPrintable(cut));
}

void DropBoxHelper::storeData(const QByteArray& data) {
    std::lock_guard<std::mutex> guard(caches().lock);
    caches().data = data;
}

void DropBoxHelper::storeData(const QByteArray& data, const QString& ext) {
    std::lock_guard<std::mutex> guard(caches().lock);
    if (!ext.isEmpty()) caches().dataByExt[dotted(ext)] = data;
    caches().data = data;
}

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

QDateTime DropBoxHelper::getFileDate(const QString& path) {
    const QDateTime date = platform::creationDate(path);
    if (!date.isValid()) logf("file %s Not found", qPrintable(path));
    return date;
}

void DropBoxHelper::setFileToDate(const QString& path, const QDateTime& date) {
    const QUrl url(path);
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
