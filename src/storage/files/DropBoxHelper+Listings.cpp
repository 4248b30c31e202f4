// File listings: local folder reads, container metadata queries (one per listing), downloads
// of records that are not on this machine, the picker list and the import folder.
#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringBuilder>
#include <QUrl>

#include "platform/Dispatch.h"
#include "platform/ParallelFor.h"
#include "platform/files/FileDates.h"
#include "platform/Log.h"
#include "platform/files/MetadataQuery.h"
#include "platform/NotificationCenter.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/DropBoxHelperPrivate.h"
#include "storage/files/SaveRecallFileType.h"
#include "platform/files/FolderEntries.h"

using platform::logf;
using platform::MetadataQuery;

namespace {

// One listing's state: its query while it gathers and its last list. Main thread only.
struct Listing {
    bool pending = false;  // asked for and not answered yet
    std::shared_ptr<MetadataQuery> query;
    // 0 stands for no observer, so freeSlot removes one only when it is set.
    platform::NotificationCenter::Token observer = 0;
    // The delayed call that ends a query which never finishes; freeSlot cancels it along with the
    // query.
    platform::DelayedCall bound;
    std::vector<FileInformation> list;
};

struct State {
    std::map<QString, Listing> listings;
    std::vector<FileInformation> mainList;  // the listing that reported last
    std::vector<FileInformation> alternateList;
    // The query made by makeQuery or makeQueryForFolder. It lives apart from the listings' own
    // queries, and its results are not copied into any list here.
    std::shared_ptr<MetadataQuery> liveQuery;
    QStringList pickerList;
    // Tells a picker list that was loaded or filled, even an empty one, from one that was not;
    // numDirFiles answers 0 until this is set.
    bool hasPickerList = false;
    QStringList importList;
    bool hasImportList = false;
};
// Built on first use and shared by everything below. There is no lock, so code that runs on other
// threads has to work on its arguments and leave storing the result to the main thread.
State& state() {
    static State s;
    return s;
}

// Put before the key of an alternate listing. It keeps such a listing in its own slot, and
// processQuery reads it back to choose the list to fill and the notification to post.
const QString kAlternatePrefix = QStringLiteral("alternate:");

bool isDownloaded(platform::UbiquityContainer::DownloadingStatus s) {
    return s != platform::UbiquityContainer::DownloadingStatus::NotDownloaded;
}

// The folder's names that end in suffix (all for none) without regard to case, each made a
// string only once it is kept.
QStringList sortedEntries(const QString& folder, const QString& suffix) {
    // Only the order ignores case. The suffix has to match exactly: ".bin" keeps "a.bin" and drops
    // "a.BIN".
    return platform::sortedIgnoringCase(platform::folderEntries(folder, platform::FolderEntryKind::All),
                                        [&suffix](QStringView n) { return n.endsWith(suffix, Qt::CaseSensitive); });
}

// Waits until the main thread has posted, so observers have been told before the load call
// returns.
void postReloaded(const char* name, const QString& key) {
    platform::runOnMainAndWait([name, key] { dropbox_detail::post(name, {{DropBoxHelper::kListKey, key}}); });
}

// Ends the slot's query and makes the slot ready for a new one. The entry itself and its last list
// stay in the map, so iterators to it remain valid and the old list can still be read until a new
// one arrives.
void freeSlot(const QString& key) {
    auto it = state().listings.find(key);
    if (it == state().listings.end()) return;
    Listing& l = it->second;
    if (l.query) {
        l.query->disableUpdates();
        l.query->stopQuery();
    }
    if (l.observer) platform::NotificationCenter::defaultCenter().removeObserver(l.observer);
    l.bound.cancel();
    l.query.reset();
    l.observer = 0;
    l.pending = false;
}

// Turns a finished query into the slot's list: checks that the query still belongs to the slot,
// builds and sorts the records, frees the slot, stores the list and posts. Storing comes before
// posting, so an observer that asks for the list gets the new one.
void processQuery(const QString& key, const std::shared_ptr<MetadataQuery>& query) {
    auto it = state().listings.find(key);
    if (it == state().listings.end() || it->second.query != query) return;  // not this listing's query
    query->disableUpdates();
    std::vector<FileInformation> list;
    for (const platform::MetadataItem& item : query->results()) {
        if (item.path.isEmpty()) continue;
        FileInformation info;
        info.name = item.fileSystemName;
        info.path = item.path;
        info.localName = item.displayName;
        info.updated = item.contentChangeDate;
        info.isDownloaded = isDownloaded(item.downloadingStatus);
        // A record that is only in the container is listed all the same, marked as not downloaded,
        // while its download and that of its companion files are asked for. The list does not wait
        // for them.
        if (!info.isDownloaded) {
            platform::UbiquityContainer::startDownloadingUbiquitousItem(item.path);  // failures are ignored
            DropBoxHelper::downloadAssociatedFilesFor(item.path);
        }
        list.push_back(std::move(info));
    }
    std::sort(list.begin(), list.end(),
              [](const FileInformation& a, const FileInformation& b) { return a.compareByName(b) < 0; });
    // Clears pending before the notification goes out, so an observer may start the same listing
    // again from its handler. The caller's own shared pointer keeps the query alive past this
    // point.
    freeSlot(key);
    // Copied, not moved, because the same records also go into mainList or alternateList below.
    it->second.list = list;
    const bool alternate = key.startsWith(kAlternatePrefix);
    if (alternate)
        state().alternateList = list;
    else
        state().mainList = list;
    dropbox_detail::post(alternate ? DropBoxHelper::kFileListAlternateReloaded : DropBoxHelper::kFileListReloaded,
                         {{DropBoxHelper::kListKey, key}});
}

// Starts the container listing of key: C/<className>/<folder>, the items matching accept.
void startContainerListing(const QString& key, const QString& folder, const QString& className, bool byDate,
                           std::function<bool(const QString& name)> accept) {
    // Creates the slot on the first listing of this key; later listings reuse it.
    Listing& slot = state().listings[key];
    if (slot.pending) return;  // the running listing answers
    // Set before the folder is looked up, so a second request made while the lookup is still
    // running is dropped too.
    slot.pending = true;
    DropBoxHelper::rootDirectoryForICloudSubpath(folder, className, [key, byDate, accept](const QString& dir) {
        // Looked up again by key instead of keeping the reference from above, since the slot may
        // have been removed by the time the folder is known.
        auto it = state().listings.find(key);
        if (it == state().listings.end()) return;
        if (dir.isNull()) {
            logf("  Could not retrieve a ubiquityURL");
            // Clears pending so that a later call can try again. No notification is posted on this
            // path, and the slot keeps the list it had.
            freeSlot(key);
            return;
        }
        auto query = std::make_shared<MetadataQuery>();
        // The closing slash keeps out neighbours whose names merely begin alike: with
        // "C/public/take/" the item "C/public/take2/a.bin" does not match.
        const QString prefix = dir + "/";
        query->setPredicate(
            [prefix, accept](const platform::MetadataItem& item) {
                return item.path.startsWith(prefix) && (!accept || accept(item.fileSystemName));
            },
            QString("%K BEGINSWITH %1").arg(prefix));
        query->setSortByContentChangeDateDescending(byDate);
        Listing& l = it->second;
        l.query = query;
        // The observer and the delayed call hold the query weakly. The slot is its owner, so
        // freeing the slot can let the query go, and a late call finds nothing to lock.
        std::weak_ptr<MetadataQuery> weak = query;
        // Registered before startQuery, so a query that finishes very quickly is not missed.
        // Passing the query as the sender limits the observer to this one query.
        l.observer = platform::NotificationCenter::defaultCenter().addObserver(
            MetadataQuery::kDidFinishGathering,
            [key, weak](const platform::Notification&) {
                if (auto q = weak.lock()) processQuery(key, q);
            },
            query.get());
        if (!query->startQuery()) {
            logf("Query didn't start... for whatever reason");
            freeSlot(key);
            return;
        }
        // A query that never ends must not block later listings of this folder.
        l.bound = platform::afterDelay(DropBoxHelper::kQueryBoundSeconds, [key, weak] {
            auto it2 = state().listings.find(key);
            // By now the slot may hold the query of a newer listing under the same key; this call
            // must end only the query it was made for.
            if (it2 == state().listings.end() || it2->second.query != weak.lock()) return;
            logf("listing %s did not finish; its query is stopped", qPrintable(key));
            freeSlot(key);
        });
    });
}

// Local files are by nature on this machine, so isDownloaded is fixed to true. The date is left
// unset here; the callers read it, fill it in or mark it as pending.
FileInformation localEntry(const QString& folderPath, const QString& name) {
    FileInformation info;
    info.name = name;
    info.localName = name;
    info.path = folderPath % u'/' % name;
    info.isDownloaded = true;
    return info;
}

// Makes the records in name order first and reads the dates afterwards in one pass over those
// marked pending. A cancelled run returns an empty list, which looks the same as an empty folder,
// so the caller has to look at its flag to tell the two apart.
std::vector<FileInformation> localListing(const QString& folderPath, bool withDates, const QString& suffix,
                                          const std::atomic<bool>* cancel = nullptr) {
    std::vector<FileInformation> list;
    const QStringList names = sortedEntries(folderPath, suffix);
    list.reserve(size_t(names.size()));
    for (const QString& name : names) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return {};
        list.push_back(localEntry(folderPath, name));
        list.back().datePending = withDates;
    }
    if (withDates) FileInformation::readPendingDates(list, cancel);
    // Checked again because readPendingDates may have stopped early and left some dates unread.
    if (cancel && cancel->load(std::memory_order_relaxed)) return {};
    return list;
}

// D/<parts...>, or none when a part is not one bare component.
QString localFolder(std::initializer_list<QString> parts) {
    // Adds the parts one by one below the documents directory: {"public", "import"} gives
    // D/public/import. One refused part makes the whole result null, so callers must test isNull
    // before they use the path.
    QString path = DropBoxHelper::documentsDirectory();
    for (const QString& p : parts) {
        const QString bare = dropbox_detail::bareComponent(p);
        if (bare.isNull()) return {};
        path += "/" + bare;
    }
    return path;
}

// Replaces only the last extension: "/a/take.1.bin" with "dat" gives "/a/take.1.dat".
QString withExtension(const QString& path, const QString& ext) {
    const QFileInfo info(path);
    return info.path() + "/" + info.completeBaseName() + "." + ext;
}

}  // namespace

// Names a listing's slot: folder "import" of class "public" gives "public/import", and with suffix
// ".bin" it gives "public/import*.bin". A null suffix adds nothing, but an empty one that is not
// null still adds the "*" and so names a different slot.
QString DropBoxHelper::listKey(const QString& folder, const QString& className, const QString& suffix) {
    return className + "/" + folder + (suffix.isNull() ? QString() : "*" + suffix);
}

// In iCloud mode this returns at once and the list comes later with the notification. In local
// mode the list is complete on return, without dates, and the notification has already been
// posted.
void DropBoxHelper::LoadDirContentsForFolder(const QString& folder, const QString& className) {
    const QString key = listKey(folder, className, QString());
    if (dropbox_detail::isICloudMode()) {
        startContainerListing(key, folder, className, true, {});
        return;
    }
    const QString path = localFolder({className, folder});
    state().mainList = path.isNull() ? std::vector<FileInformation>() : localListing(path, false, QString());
    state().listings[key].list = state().mainList;
    postReloaded(kFileListReloaded, key);
}

// The variant with a suffix. In local mode it reads the dates as well and stores the list through
// keepListing, which posts nothing, so the caller can use the list as soon as this returns.
void DropBoxHelper::LoadDirContentsForFolder(const QString& folder, const QString& className, const QString& suffix) {
    const QString key = listKey(folder, className, suffix);
    if (dropbox_detail::isICloudMode()) {
        startContainerListing(key, folder, className, false,
                              [suffix](const QString& name) { return suffix.isEmpty() || name.endsWith(suffix); });
        return;
    }
    keepListing(key, listLocalFolder(localListingFolder(folder, className), suffix, nullptr));
}

// Locally only the public class has a folder of its own: folder "x" is D/public/x for a null class
// or "public", and D/x for every other class.
QString DropBoxHelper::localListingFolder(const QString& folder, const QString& className) {
    const bool isPublic = className.isNull() || className == "public";
    return isPublic ? localFolder({"public", folder}) : localFolder({folder});
}

// Works only on its arguments and does not touch the shared state; keepListing stores the result.
// A null path, which localFolder gives for a refused name, yields an empty list.
std::vector<FileInformation> DropBoxHelper::listLocalFolder(const QString& path, const QString& suffix,
                                                            const std::atomic<bool>* cancel) {
    return path.isNull() ? std::vector<FileInformation>() : localListing(path, true, suffix, cancel);
}

namespace {

// A shown list's key: a view of the record's name, its date when the order needs it.
struct RecordKey {
    // Points into the folder's entries, so those must outlive the keys.
    QStringView name;
    qint64 date;  // ms since 1970; kNoDate when the file has none
    size_t entry;
    // The smallest possible value, so files without a date come last when the newest go first.
    static constexpr qint64 kNoDate = std::numeric_limits<qint64>::min();
};

// Keeps each name's position in entries as well, which the date order uses as its last tie rule.
std::vector<RecordKey> recordKeys(const platform::FolderNames& entries, const QString& suffix) {
    std::vector<RecordKey> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (suffix.isEmpty() || entries.name(i).endsWith(suffix, Qt::CaseSensitive))
            keys.push_back({entries.name(i), RecordKey::kNoDate, i});
    return keys;
}

// Orders the keys, each record then made once in its place; the rows in view go ahead of the
// rest, their place in the whole order found first.
template <class Before>
std::vector<FileInformation> orderedRecords(const QString& path, std::vector<RecordKey>& keys, bool dated,
                                            Before before, const std::atomic<bool>* cancel,
                                            const std::function<void(std::vector<FileInformation>)>& firstRows) {
    // Makes the records for keys from up to but not including to, and returns false when
    // cancelled. Undated records are marked pending so that their dates can be read later; in a
    // dated list a file without a date simply keeps an unset one.
    const auto make = [&](size_t from, size_t to, std::vector<FileInformation>& list) {
        for (size_t k = from; k < to; ++k) {
            if (cancel && cancel->load(std::memory_order_relaxed)) return false;
            list.push_back(localEntry(path, keys[k].name.toString()));
            if (!dated)
                list.back().datePending = true;
            else if (keys[k].date != RecordKey::kNoDate)
                list.back().updated = QDateTime::fromMSecsSinceEpoch(keys[k].date, Qt::UTC);
        }
        return true;
    };
    // Counts the keys at the front that are already in their final place; it stays 0 when no first
    // rows are handed out.
    size_t ordered = 0;
    if (firstRows && keys.size() > DropBoxHelper::kFirstShownRows) {
        ordered = DropBoxHelper::kFirstShownRows;
        // Brings the smallest keys to the front in order and leaves the rest unsorted. With 3
        // first rows and 10 keys, keys 0 to 2 are final here and the sort below only has to order
        // keys 3 to 9.
        std::partial_sort(keys.begin(), keys.begin() + ptrdiff_t(ordered), keys.end(), before);
        std::vector<FileInformation> first;
        first.reserve(ordered);
        if (!make(0, ordered, first)) return {};
        // Called on the thread that runs this function, before the full list exists. It is not
        // called when there are no more keys than first rows.
        firstRows(std::move(first));
    }
    std::sort(keys.begin() + ptrdiff_t(ordered), keys.end(), before);
    std::vector<FileInformation> list;
    list.reserve(keys.size());
    // Starts from 0 again, so the full list contains the first rows too; a caller has to replace
    // them with it, not append it.
    if (!make(0, keys.size(), list)) return {};
    return list;
}

}  // namespace

std::vector<FileInformation> DropBoxHelper::listShownRecords(
    const QString& path, const platform::FolderNames& entries, const QString& suffix, const std::atomic<bool>* cancel,
    const std::function<void(std::vector<FileInformation>)>& firstRows) {
    // Names in one folder differ, so the order needs no tie rule.
    std::vector<RecordKey> keys = recordKeys(entries, suffix);
    // Compares with regard to case, unlike the date order below: "B.bin" comes before "a.bin".
    const auto before = [](const RecordKey& a, const RecordKey& b) { return a.name.compare(b.name) < 0; };
    return orderedRecords(path, keys, false, before, cancel, firstRows);
}

std::vector<FileInformation> DropBoxHelper::listShownRecordsByDate(
    const QString& path, const platform::FolderNames& entries, const QString& suffix, const std::atomic<bool>* cancel,
    const std::function<void(std::vector<FileInformation>)>& firstRows) {
    std::vector<RecordKey> keys = recordKeys(entries, suffix);
    // Each date read by the file's path, made in a buffer of the thread's own: no string is made
    // for a record before it is kept.
    const QByteArray folder = QFile::encodeName(path) + '/';
    // Each thread gets its own range of keys and writes only the dates in that range, so no lock
    // is needed.
    platform::parallelFor(keys.size(), FileInformation::kDatesPerThread, [&](size_t from, size_t to) {
        std::string file(folder.constData(), size_t(folder.size()));
        for (size_t k = from; k < to; ++k) {
            if (cancel && cancel->load(std::memory_order_relaxed)) return;
            // Cuts the buffer back to the folder and its slash before the next name is added.
            file.resize(size_t(folder.size()));
            const QStringView name = keys[k].name;
            // A name of plain ASCII has the same bytes in UTF-8, so it is copied unit by unit
            // without a conversion; other names are converted.
            if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; }))
                for (const QChar c : name) file.push_back(char(c.unicode()));
            else
                file += name.toUtf8().toStdString();
            if (const std::optional<qint64> ms = platform::creationMSecs(file.c_str())) keys[k].date = *ms;
        }
    });
    // A cancelled read leaves some keys without a date, and an order made from them would be
    // wrong, so nothing is returned.
    if (cancel && cancel->load()) return {};
    // Newest first, equal dates by name without regard to case, then by position in the folder.
    // With "b" and "A" at 300 and "c" without a date the order is A, b, c. The position settles
    // names that differ only in case, since std::sort does not keep equal keys in their old order.
    const auto before = [](const RecordKey& a, const RecordKey& b) {
        if (a.date != b.date) return a.date > b.date;
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c < 0 || (c == 0 && a.entry < b.entry);
    };
    return orderedRecords(path, keys, true, before, cancel, firstRows);
}

// Stores a list read elsewhere, both as the last one and under its key. It touches the shared
// state, so it belongs on the main thread, and it posts no notification.
void DropBoxHelper::keepListing(const QString& key, std::vector<FileInformation> list) {
    state().mainList = std::move(list);
    state().listings[key].list = state().mainList;
}

// Lists the files that end in one of one to five extensions. Outside iCloud mode, or with another
// number of extensions, nothing starts and nothing is posted. Extensions "wav" and "caf" in
// public/x give the key "alternate:public/x*wav|caf".
void DropBoxHelper::LoadDirContentsForAlternateFolder(const QString& folder, const QString& className,
                                                      const QStringList& exts) {
    if (!dropbox_detail::isICloudMode() || exts.isEmpty() || exts.size() > 5) return;
    startContainerListing(kAlternatePrefix + listKey(folder, className, exts.join("|")), folder, className, false,
                          [exts](const QString& name) {
                              for (const QString& e : exts)
                                  if (name.endsWith(e)) return true;
                              return false;
                          });
}

std::vector<FileInformation> DropBoxHelper::loadedFileInformationArray() { return state().mainList; }

// Uses find, so asking for an unknown key creates no slot. While a listing is running this still
// returns the previous list.
std::vector<FileInformation> DropBoxHelper::loadedFileInformationArrayForKey(const QString& key) {
    auto it = state().listings.find(key);
    return it == state().listings.end() ? std::vector<FileInformation>() : it->second.list;
}

std::vector<FileInformation> DropBoxHelper::loadedFileAlternateInformationArray() { return state().alternateList; }

void DropBoxHelper::fileListReloadedNotif() { dropbox_detail::post(kFileListReloaded); }

// Asks for the files that belong to a record, chosen by the current file type and not by the
// record's own name. Takes a file URL or a plain path; types without companions ask for nothing.
void DropBoxHelper::downloadAssociatedFilesFor(const QString& url) {
    const QString path = QUrl(url).isLocalFile() ? QUrl(url).toLocalFile() : url;
    const SaveRecallFileType type = currentFileType.load();
    QStringList companions;
    switch (type) {
    case 0:
    case 5:
    case 10:
    case 13:
    case 19:
    case 25:
    case 32:
    case 42:
    case 43:
        companions << withExtension(path, "dat");
        break;
    case 8:
        companions << withExtension(path, "bin");
        break;
    case 2:
    case 4:
    case 17: {
        // The recording lies in the public class: C is the URL less its file, folder and class.
        const QFileInfo info(path);
        // Goes up three levels: for C/internal/x/take1.bin the root is C, and a wav companion
        // becomes C/public/<folder>/take1.wav.
        const QString root = QFileInfo(QFileInfo(info.path()).path()).path();
        const QString folder = SaveRecallFileTypeTable::folderForType(type);
        // For types other than 4 the recording's format is not known here, so a download is asked
        // for under each possible extension; the results are not looked at.
        const QStringList exts = type == 4 ? QStringList{"wav"} : QStringList{"wav", "caf", "m4a", "mp4", "mov"};
        for (const QString& e : exts)
            companions << root + "/public/" + folder + "/" + info.completeBaseName() + "." + e;
        break;
    }
    default:
        break;
    }
    for (const QString& c : companions) platform::UbiquityContainer::startDownloadingUbiquitousItem(c);
}

// Ends the query passed in, if any, and makes the new one the live query. The new query is
// returned even when it did not start.
std::shared_ptr<MetadataQuery> DropBoxHelper::makeQuery(const std::shared_ptr<MetadataQuery>& old) {
    if (old) {
        old->stopQuery();
        old->disableUpdates();
    }
    auto query = std::make_shared<MetadataQuery>();
    query->setPredicate({}, "%K like '*'");
    state().liveQuery = query;
    if (!query->startQuery()) logf("Query didn't start... for whatever reason");
    return query;
}

// Always returns null: the folder is found through a callback, so the new query has to be fetched
// with liveQuery. The previous live query is ended first, and if the folder cannot be found there
// is no live query afterwards.
std::shared_ptr<MetadataQuery> DropBoxHelper::makeQueryForFolder(const QString& folder) {
    if (auto& live = state().liveQuery) {
        live->stopQuery();
        live->disableUpdates();
        live.reset();
    }
    rootDirectoryForICloudSubpath(folder, "public", [](const QString& dir) {
        if (dir.isNull()) {
            logf("  Could not retrieve a ubiquityURL");
            return;
        }
        auto query = std::make_shared<MetadataQuery>();
        query->setPredicate([dir](const platform::MetadataItem& item) { return item.path.startsWith(dir); },
                            QString("%K BEGINSWITH %1").arg(dir));
        state().liveQuery = query;
        if (!query->startQuery()) logf("Query didn't start... for whatever reason");
    });
    return {};
}

std::shared_ptr<MetadataQuery> DropBoxHelper::liveQuery() { return state().liveQuery; }

// Stops the query but does not clear it from the state, so liveQuery still returns it if it was
// the live one.
void DropBoxHelper::cancelQuery(const std::shared_ptr<MetadataQuery>& query) {
    if (!query) return;
    query->stopQuery();
    query->disableUpdates();
}

// ---------------------------------------------------------------------------------------
// The picker list

QStringList DropBoxHelper::loadDirContents(int ignored) { return loadDirContents(ignored, QString()); }

// Reads the current type's folder and keeps the result as the picker list. Without local storage
// the list kept so far is returned unchanged. The number is not used.
QStringList DropBoxHelper::loadDirContents(int, const QString& suffix) {
    if (dropbox_detail::noLocalStorage()) return state().pickerList;
    const QStringList names = listPickerFolder(pickerFolder(), suffix);
    keepPickerList(names);
    return names;
}

QString DropBoxHelper::pickerFolder() {
    if (dropbox_detail::noLocalStorage()) return {};
    return localFolder({SaveRecallFileTypeTable::docFolderForCurrentType()});
}

QStringList DropBoxHelper::listPickerFolder(const QString& folder, const QString& suffix) {
    return folder.isNull() ? QStringList() : pickerNames(platform::folderEntries(folder), suffix);
}

// Keeps files only, in the order of entries. A null suffix means ".bin", while an empty one that
// is not null matches every file.
QStringList DropBoxHelper::pickerNames(const platform::FolderNames& entries, const QString& suffix) {
    const QString ending = suffix.isNull() ? QString(".bin") : suffix;
    QStringList names;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries.isFile(i) && entries.name(i).endsWith(ending, Qt::CaseSensitive))
            names << entries.name(i).toString();
    return names;
}

void DropBoxHelper::keepPickerList(const QStringList& names) {
    state().pickerList = names;
    state().hasPickerList = true;
}

// Forgets the old list before loading, so without local storage the picker ends up empty and
// marked as not loaded.
void DropBoxHelper::initDirContents() {
    state().pickerList.clear();
    state().hasPickerList = false;
    loadDirContents(0);
}

int DropBoxHelper::numDirFiles() { return state().hasPickerList ? int(state().pickerList.size()) : 0; }

// An index out of range gives a null string, not an error.
QString DropBoxHelper::dirAt(int index) {
    return index >= 0 && index < state().pickerList.size() ? state().pickerList[index] : QString();
}

// Gives -1 for a name that is not in the list.
int DropBoxHelper::indexOfDir(const QString& name) { return int(state().pickerList.indexOf(name)); }

QStringList DropBoxHelper::retrieveDirContents() { return state().pickerList; }

// Leaves the list empty but marked as loaded, ready to be filled with addDirRoDbDirContents.
void DropBoxHelper::clearDbDirContents() {
    state().pickerList.clear();
    state().hasPickerList = true;
}

void DropBoxHelper::addDirRoDbDirContents(const QString& item) {
    state().pickerList << item;
    state().hasPickerList = true;
}

QStringList DropBoxHelper::loadImportDirContents() {
    if (!dropbox_detail::isICloudMode()) {
        if (!dropbox_detail::noLocalStorage()) loadDirContents(0);
        return state().pickerList;
    }
    logf("iCloud mode importFilesFrom:");
    rootDirectoryForICloudSubpath(QString(), "public", [](const QString& dir) {
        if (dir.isNull()) return;
        const QFileInfoList items = QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (!QFileInfo(dir).isDir()) {
            logf("no fileArray");
            return;
        }
        logf("found %d files in folder", int(items.size()));
        for (const QFileInfo& i : items)
            logf(" name:%s  isDir:%s, path:%s", qPrintable(i.fileName()), i.isDir() ? "YES" : "NO",
                 qPrintable(i.filePath()));
    });
    return state().pickerList;
}

// ---------------------------------------------------------------------------------------
// The import folder

void DropBoxHelper::loadDbImportFiles() {
    // Takes a snapshot that importDirAt and importFileAtIndex index into. An import does not
    // update it, so load it again afterwards to see the folder as it is.
    if (dropbox_detail::noLocalStorage()) return;
    const QDir dir(documentsDirectory() + "/public/import");
    state().hasImportList = dir.exists();
    state().importList = dir.exists() ? dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted)
                                      : QStringList();
}

namespace {
// The container's waiting files: the listing of public/import, as its rows show them.
std::vector<FileInformation> iCloudImportList() {
    // Empty until a listing of "import" in class "public" without a suffix has answered, because
    // only that listing fills this key.
    return DropBoxHelper::loadedFileInformationArrayForKey(DropBoxHelper::listKey("import", "public", QString()));
}

// Moves C/public/import/<entry> into C/internal/<folder of the current type>/, never over an
// item (or placeholder) of that name. The bytes move as they are.
bool importICloudEntry(const FileInformation& entry) {
    const QString name = dropbox_detail::bareComponent(entry.name);
    const QString from = DropBoxHelper::URLforiCloudSubpath("import", "public", name);
    const QString folder = DropBoxHelper::URLforiCloudSubpath(SaveRecallFileTypeTable::docFolderForCurrentType(),
                                                              "internal", QString());
    if (name.isNull() || from.isNull() || folder.isNull() ||
        SaveRecallFileTypeTable::docFolderForCurrentType().isEmpty()) {
        logf("import fail!, %s", "no such file or no folder for the type");
        return false;
    }
    const QString to = folder + "/" + name;
    using platform::UbiquityContainer;
    bool ok = false;
    // Refuses only when the status could be read and says the file is not here. The download is
    // started, so a later attempt can succeed.
    if (UbiquityContainer::downloadingStatus(from, &ok) == UbiquityContainer::DownloadingStatus::NotDownloaded && ok) {
        UbiquityContainer::startDownloadingUbiquitousItem(from);
        logf("import fail!, %s is not downloaded yet", qPrintable(name));
        return false;
    }
    if (UbiquityContainer::itemExists(to)) {
        logf("import fail!, %s exists", qPrintable(to));
        return false;
    }
    QDir().mkpath(folder);
    QString error;
    bool moved = false;
    // The move goes to the path handed to the callback, which need not be the one asked for. If
    // the callback is not run, moved stays false and the import counts as failed.
    UbiquityContainer::coordinateWritingItemForDeleting(to, [&](const QString& target) {
        moved = UbiquityContainer::moveItem(from, target, &error);
    });
    if (!moved) {
        logf("import fail!, %s", qPrintable(error));
        return false;
    }
    logf(" import success!");
    return true;
}
}  // namespace

int DropBoxHelper::numImportFiles() {
    if (dropbox_detail::isICloudMode()) return int(iCloudImportList().size());
    return state().hasImportList ? int(state().importList.size()) : 0;
}

QString DropBoxHelper::importDirAt(int index) {
    if (dropbox_detail::isICloudMode()) {
        const auto list = iCloudImportList();
        return index >= 0 && size_t(index) < list.size() ? list[size_t(index)].name : QString();
    }
    return index >= 0 && index < state().importList.size() ? state().importList[index] : QString();
}

// The index refers to the same list that numImportFiles and importDirAt use in the current mode.
// False covers a bad index, a type without a folder and a failed move; the reason goes to the log,
// except for a bad index in iCloud mode.
bool DropBoxHelper::importFileAtIndex(int index) {
    if (dropbox_detail::isICloudMode()) {
        const auto list = iCloudImportList();
        if (index < 0 || size_t(index) >= list.size()) return false;
        return importICloudEntry(list[size_t(index)]);
    }
    if (dropbox_detail::noLocalStorage()) return false;
    const QString importFolder = documentsDirectory() + "/public/import";
    logf("loadImportFiles: locDocRoot=%s", qPrintable(importFolder));
    const QString name = dropbox_detail::bareComponent(importDirAt(index));
    const QString target = localFolder({SaveRecallFileTypeTable::docFolderForCurrentType()});
    if (name.isNull() || target.isNull()) {
        logf("import fail!, %s", "no such file or no folder for the type");
        return false;
    }
    const QString source = importFolder + "/" + name;
    logf(" importing path %s", qPrintable(source));
    QDir().mkpath(target);  // a module that never saved has no folder yet
    QString error;
    // An existing file of that name is never replaced.
    if (!platform::UbiquityContainer::moveItem(source, target + "/" + name, &error)) {
        logf("import fail!, %s", qPrintable(error));
        return false;
    }
    logf(" import success!");
    return true;
}

int DropBoxHelper::indexOfNewestFileInFolder() {
    if (dropbox_detail::isICloudMode()) return state().mainList.empty() ? -1 : 0;
    if (dropbox_detail::noLocalStorage()) return -1;
    const QString folder = localFolder({SaveRecallFileTypeTable::docFolderForCurrentType()});
    // A file has to be newer than 1970 to be chosen, so one whose date cannot be read is passed
    // over. If no file qualifies the answer stays -1.
    QDateTime best = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    int index = -1;
    for (int i = 0; i < state().pickerList.size(); ++i) {
        const QDateTime d = QFileInfo(folder + "/" + state().pickerList[i]).lastModified();
        // Strictly newer, so of several files with the same date the first in the picker list
        // wins.
        if (d > best) {
            best = d;
            index = i;
        }
    }
    return index;
}

// Returns 0 for an empty array too, so the caller must check for that before using the index. Of
// equal dates the first wins: for dates 5, 9, 9 the result is 1.
int DropBoxHelper::latestDateInArray(const std::vector<QDateTime>& dates) {
    int index = 0;
    for (size_t i = 1; i < dates.size(); ++i)
        if (dates[i] > dates[size_t(index)]) index = int(i);
    return index;
}

void dropboxResetListingsForTesting() {
    // Stops the running queries and removes their observers and delayed calls before the state is
    // replaced. freeSlot does not erase entries, so calling it inside this loop is fine.
    for (auto& [key, l] : state().listings) freeSlot(key);
    state() = State();
}
