#pragma once
// The storage facade: where every data file lives, locally (<Documents>/...) or in the iCloud
// container (C = <container>/Documents), and the moves between them. Class methods only; the
// policy is iCloudStorageMode and dropboxModeBits (core/SharedState.h), read once at the
// start of each operation so that it finishes under the policy it started with.
//
// Paths stand for file URLs. A QString that isNull() is "none"; so is an invalid QVariant
// (arrays) and a null QByteArray (byte blocks).
//
// Every name, subpath and class that a builder joins is one bare path component (after
// trimming); anything else, or a result outside D or C, gives none.
//
// The operations are spread over DropBoxHelper.cpp (paths, the container, the second cloud
// service), +ReadWrite, +Listings, +Moves, +Renames and +Wave.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "core/hub/DropboxModeFlags.h"
#include "platform/files/ContainerMoveNotice.h"
#include "platform/files/FolderEntries.h"
#include "storage/documents/FileInformation.h"
#include "storage/documents/StorageDocument.h"

namespace platform {
class MetadataQuery;
class ViewController;
}  // namespace platform

class DropBoxHelper {
public:
    // --- Notification names --------------------------------------------------------------
    // Posted on a background thread when a move into the container has ended, whether it
    // worked or not (also when no container folder came). No object; the user info holds the
    // destination (empty when none) under kDestinationPathKey.
    static constexpr const char* kLocalFileCopiedToICloud = platform::kLocalFileCopiedToICloudNotification;
    static constexpr const char* kDestinationPathKey = platform::kContainerMoveDestinationPathKey;
    static constexpr const char* kFileStoreModified = "FileStoreModified";
    // Posted when an iCloud array or byte-block save has ended (also when no folder came);
    // the user info holds kSavedKey (bool) and, once known, kDestinationPathKey.
    static constexpr const char* kArrayFileCopiedToICloud = "NSArrayFileCopiedTOiCloud";
    static constexpr const char* kDataFileCopiedToICloud = "NSDataFileCopiedTOiCloud";
    static constexpr const char* kSavedKey = "saved";
    static constexpr const char* kWriteArrayCompleteForExt = "WriteArrayCompleteForExt";
    // Posted when a listing is ready; the user info names the listing under kListKey.
    static constexpr const char* kFileListReloaded = "fileListReloaded";
    static constexpr const char* kFileListAlternateReloaded = "fileListAlternateReloaded";
    static constexpr const char* kListKey = "listKey";
    static constexpr const char* kFilesCopiedToFolder = "filesCopiedToFolder";

    // --- Local paths -------------------------------------------------------------------
    // The application's document folder D.
    static QString documentsDirectory();
    // D/<folder of currentFileType>/<trimmed name><type>; none for a none name, under
    // DropboxNoLocalStorage, for a type without a folder, or (mayBeNew false) when no file
    // is there.
    static QString pathForFile(const QString& name, const QString& type, bool mayBeNew);
    // D/public/<subpath, or the folder of currentFileType when none>/<trimmed name><type>;
    // none likewise.
    static QString pathForPublicFile(const QString& name, const QString& subpath, const QString& type, bool mayBeNew);
    static QString pathForPublicFile(const QString& name, const QString& type, bool mayBeNew);
    // True when the name of the path's grandparent folder is exactly "public".
    static bool isFilepathPublic(const QString& path);
    // Every character that is not a letter, mark or digit becomes "_".
    static QString sanitizeFileNameString(const QString& name);
    // The path with its class component (the one directly below D or C) replaced when it
    // equals from; unchanged otherwise.
    static QString pathByReplacingPathComponent(const QString& path, const QString& from, const QString& to);
    static QString urlByReplacingPathComponent(const QString& path, const QString& from, const QString& to);
    // Logs in iCloud mode; creates nothing.
    static void createClassPathIfNeeded(const QString& folder);

    // --- The iCloud container ------------------------------------------------------------
    // C, once resolved (never cleared afterwards); none until then or without iCloud.
    static QString iCloudDocumentsURL();
    // On a background thread resolves C, then calls completion(available) on the main thread.
    static void initializeiCloudAccessWithCompletion(std::function<void(bool)> completion);
    // Whether the user is signed in to iCloud (the container answers an identity token).
    static bool hasValidCloudToken();
    // C[/className][/subpath][/filename], each part only when given; none without C or for a
    // part that is not one bare component. Creates nothing and does not resolve C.
    static QString URLforiCloudSubpath(const QString& subpath, const QString& className, const QString& filename);
    // Makes sure C/<className>/<subpath or the current type's folder> exists (on a background
    // thread) and hands it to completion on the main thread. The folder is none without a
    // container ("------>No iCloud!" is logged) or for a bad subpath or class, so that every
    // waiting caller learns the outcome.
    static void rootDirectoryForICloudSubpath(const QString& subpath, const QString& className,
                                              std::function<void(const QString&)> completion);

    // --- Reads and writes ----------------------------------------------------------------
    // Every write is whole or not at all (platform::AtomicFile). Local writes answer at once
    // and say why they failed in *error. The array and byte-block writes of the container
    // mode only start a document save and answer true; its outcome comes to done (on the
    // main thread, also for local writes, before they answer) and in the ended notice.
    using SaveCompletion = std::function<void(bool saved, const QString& error)>;
    static bool writeArray(const QVariantList& array, const QString& path, const QString& file, const QString& ext,
                           const QDateTime& date = {}, SaveCompletion done = {});
    static bool writeNSData(const QByteArray& data, const QString& path, const QString& file, const QString& ext,
                            const QDateTime& date = {}, SaveCompletion done = {});
    // The local note, as UTF-8.
    static bool writeStringToPath(const QString& text, const QString& path, QString* error = nullptr);
    // A text file in the public folder of the current type, or of subpath when one is given;
    // moved into the container when flag 1 is set.
    static bool writeString(const QString& text, const QString& file, const QString& type, const QString& subpath,
                            QString* error = nullptr);
    // The text export of a record: public <file>.txt, the base name kept as it stands.
    static bool writeCsvString(const QString& text, const QString& file, QString* error = nullptr);
    static bool writeData(const QByteArray& data, const QString& path, const QString& file, QString* error = nullptr);
    static bool writeObject(const QVariant& object, const QString& path, const QString& file);
    static bool writeDataWithSecurity(const QByteArray& data, const QString& path, const QString& file,
                                      SaveCompletion done = {});
    static bool writeDataToDropbox(const QByteArray& data, const QString& file, SaveCompletion done = {});

    static QVariant readArrayFileFrom(const QString& path, const QString& file, const QString& ext);
    static QByteArray readDataFileFrom(const QString& path, const QString& file, const QString& ext);
    static QString readTextFileFrom(const QString& path);

    static void storeArray(const QVariantList& array, const QString& ext);
    // The recall caches: arrays by slot (.bin, .hdr), byte blocks by extension; a read of a
    // byte block answers its extension's, else the one stored last.
    static void storeData(const QByteArray& data);
    static void storeData(const QByteArray& data, const QString& ext);
    static void clearRecallCaches();
    static QString retrieveAutosaveExt();
    static QDateTime getFileDate(const QString& path);
    static void setFileToDate(const QString& path, const QDateTime& date);

    // --- Listings --------------------------------------------------------------------------
    // The name of a listing in the user info of kFileListReloaded.
    static QString listKey(const QString& folder, const QString& className, const QString& suffix);
    static void LoadDirContentsForFolder(const QString& folder, const QString& className);
    static void LoadDirContentsForFolder(const QString& folder, const QString& className, const QString& suffix);
    // The local listing of the three-argument form in parts, for a thread of its own: the folder
    // (null: none; main thread), its entries (any thread; empty once cancel is set), and keeping
    // them as the last listing of the key (main thread).
    static QString localListingFolder(const QString& folder, const QString& className);
    static std::vector<FileInformation> listLocalFolder(const QString& path, const QString& suffix,
                                                        const std::atomic<bool>* cancel);
    // A shown list's records of path from its entries read once (any thread): by name, ascending
    // and case-sensitive, each date left for when its row is shown (FileInformation::
    // readPendingDate); empty once cancel is set. firstRows, when given, is handed the first
    // kFirstShownRows records of that order before the rest are ordered.
    static constexpr size_t kFirstShownRows = 200;  // more than any window shows
    static std::vector<FileInformation> listShownRecords(
        const QString& path, const platform::FolderNames& entries, const QString& suffix,
        const std::atomic<bool>* cancel, const std::function<void(std::vector<FileInformation>)>& firstRows = nullptr);
    // The same by date, newest first and a missing date last, equal dates in the order of their
    // names without regard to case; every date is read (a long folder's on several threads).
    static std::vector<FileInformation> listShownRecordsByDate(
        const QString& path, const platform::FolderNames& entries, const QString& suffix,
        const std::atomic<bool>* cancel, const std::function<void(std::vector<FileInformation>)>& firstRows = nullptr);
    static void keepListing(const QString& key, std::vector<FileInformation> list);
    static void LoadDirContentsForAlternateFolder(const QString& folder, const QString& className,
                                                  const QStringList& exts);
    // The list of the listing that reported last, and the list of one listing.
    static std::vector<FileInformation> loadedFileInformationArray();
    static std::vector<FileInformation> loadedFileInformationArrayForKey(const QString& key);
    static std::vector<FileInformation> loadedFileAlternateInformationArray();
    static void fileListReloadedNotif();
    static void downloadAssociatedFilesFor(const QString& url);
    // A one-shot query that has not answered within this bound frees its slot.
    static constexpr double kQueryBoundSeconds = 60.0;
    // Live queries: every document of the container, or one folder of the public class.
    static std::shared_ptr<platform::MetadataQuery> makeQuery(const std::shared_ptr<platform::MetadataQuery>& old);
    static std::shared_ptr<platform::MetadataQuery> makeQueryForFolder(const QString& folder);
    static std::shared_ptr<platform::MetadataQuery> liveQuery();
    static void cancelQuery(const std::shared_ptr<platform::MetadataQuery>& query);
    // The picker list.
    static QStringList loadDirContents(int ignored = 0);
    static QStringList loadDirContents(int ignored, const QString& suffix);
    // The picker list in parts, for a thread of its own: its folder (null: none; main thread),
    // its names (any thread), and keeping them (main thread).
    static QString pickerFolder();
    static QStringList listPickerFolder(const QString& folder, const QString& suffix);
    // The picker list's names among a folder's entries already read.
    static QStringList pickerNames(const platform::FolderNames& entries, const QString& suffix);
    static void keepPickerList(const QStringList& names);
    static void initDirContents();
    static int numDirFiles();
    static QString dirAt(int index);
    static int indexOfDir(const QString& name);
    static QStringList retrieveDirContents();
    static void clearDbDirContents();
    static void addDirRoDbDirContents(const QString& item);
    static QStringList loadImportDirContents();
    // The import folder.
    static void loadDbImportFiles();
    // The waiting files: the import list read last (local), or the listing of the container's
    // public/import (iCloud mode).
    static int numImportFiles();
    static QString importDirAt(int index);  // the entry's name
    // Moves that waiting file into the private folder of the current type in the active place;
    // NO when a file of that name is there (the file stays waiting), or the file is not here yet.
    static bool importFileAtIndex(int index);
    static int indexOfNewestFileInFolder();
    static int latestDateInArray(const std::vector<QDateTime>& dates);

    // --- Moves into iCloud -----------------------------------------------------------------
    // Moves the local file into C/<className>/<subpath or current type folder>/. The source is
    // checked first; the copy goes to a temporary name in the destination folder and is then
    // renamed over an item of the same name, so a failure never loses the container's copy.
    static void copyLocalFileToiCloud(const QString& localPath, const QString& subpath, const QString& className);
    static void copyLocalFileToiCloud(const QString& localPath, const QString& subpath);
    static void copyLocalFileUrlToiCloud(const QString& localURL, const QString& subpath);
    // The same move, refusing an existing item.
    static void copyLocalFileToiCloudNoDelete(const QString& localPath, const QString& subpath,
                                              const QString& className);
    // A plain move into the internal class; nothing is replaced or posted.
    static void copyLocalBinFileToiCloud(const QString& localPath, const QString& subpath);
    static void copyLocalFileToDropboxFromLocalpath(const QString& localPath, const QString& subpath);
    static void copyLocalImageFileToDropboxFromLocalpath(const QString& localPath, const QString& subpath);
    static void copyLocalAudioFileToDropboxFromLocalpath(const QString& localPath, const QString& subpath);
    static void copyLocalAudioFileToDropboxFromLocalURL(const QString& localURL, const QString& subpath);

    // --- Sharing ----------------------------------------------------------------------------
    // The desktop's share sheet for a file: the export of a copy where the user says
    // (ShareSheet::exportCopy, over `from`). A missing file is logged and shows nothing.
    static void shareFileAtPath(const QString& path, platform::ViewController* from);

    // --- Renames and deletes ---------------------------------------------------------------
    using Error = StorageDocument::Error;
    using RenameCompletion = StorageDocument::RenameCompletion;
    // What a record rename did. A rename is all or nothing: it stops at the first failure and
    // gives every file it moved its old name back; notRestored names those it could not.
    struct RenameResult {
        bool ok = false;
        int renamed = 0;          // files under the new name at the end
        QString error;            // why it failed
        QStringList notRestored;  // files left under the new name by a failed rename
    };
    using RenameDone = std::function<void(const RenameResult&)>;
    // Answers whether the local rename was done: it is refused as a whole, moving nothing, when
    // a target name exists in the folder or in the record's other folder, and when no file
    // has the old base name.
    static bool renameFilesInFolder(const QString& folder, const QString& oldBase, const QString& newBase);
    static bool renameFilesInLocalFolder(const QString& folder, const QString& oldBase, const QString& newBase);
    // The record's files in every folder given (its public and private folders), as one rename.
    static RenameResult renameRecordInLocalFolders(const QStringList& folders, const QString& oldBase,
                                                   const QString& newBase);
    static void renameFilesInICloudFolder(const QString& folder, const QString& oldBase, const QString& newBase,
                                          RenameDone done = {});
    // Every file of the record (any extension, placeholders too) in the container folders
    // given, as one rename; done runs on the main thread.
    static void renameRecordInICloudFolders(const QStringList& folders, const QString& oldBase, const QString& newBase,
                                            RenameDone done);
    static void addFileToPathArray(QStringList& urls, QStringList& names, const QString& folder, const QString& oldBase,
                                   const QString& newBase, const QString& ext);
    // The chain runs on a worker thread, one file at a time; a candidate that does not exist is
    // passed over, any other failure stops it and renames back what it moved. done (optional)
    // runs on the main thread at its end; a chain that renamed nothing did not succeed.
    static void renameMultipleICloudFiles(const QStringList& urls, const QStringList& names, RenameDone done = {});
    // One file; the completion runs on the calling thread after the wait (up to 30 s of the
    // rename clock for a download).
    static void renameICloudFileAtURL(const QString& url, const QString& newName, RenameCompletion completion);
    static void renameiCloudFile(const QString& url, const QString& newURL);
    // The clock of the download wait (tests install one that sleeps by moving time on).
    struct RenameClock {
        std::function<double()> now;
        std::function<void(double)> sleep;
    };
    static void setRenameClock(RenameClock clock);  // empty members restore the real clock
    static bool deleteFileAtPath(const QString& path);
    static bool deleteFolder(const QString& folder, const QString& className);
    // Removes the records of the current type (files with a record's extensions) from its
    // two folders, and a folder left empty; files of other kinds sharing a folder (the
    // calibration archive, device tables, base-name list, schedules) stay. NO for a type
    // without a folder or when a removal failed.
    static bool deleteAllFilesForCurrentType();

    // --- The start-up extension migration ----------------------------------------------------
    // Gives every file of D/<folder> whose name ends in ".bin" (case-sensitive) the extension
    // newExtension (without the dot), leaving a file whose new name is taken. Answers the
    // number renamed; 0 for a missing or empty folder. Local in both modes.
    static int32_t renameAllPrivateBinFiles(const QString& folder, const QString& newExtension);

    // --- The stored test input (WAV) ----------------------------------------------------------
    // Any PCM depth or float that libsndfile reads; the first channel, converted to the unit's
    // rate (hwSampleRate). Frame count, 0 for no path, or -1 with the reason (naming the file)
    // in *error for a file that cannot be used; the previous buffer then stays.
    static int32_t readAudioWaveFile(const QString& path, QString* error = nullptr);
    static int32_t lengthOfChunkInBuffer(const QByteArray& bytes, qint64 index);
    // Reads the file and hands the audio engine its own copy of the samples. In two steps for a
    // read off the main thread: prepareAudioWaveBuffer (any thread) reads and copies, then
    // installAudioWaveBuffer (main thread) hands the copy over; both answer as the read does.
    static int32_t initAudioWaveBuffer(const QString& path, QString* error = nullptr);
    struct PreparedWave {
        int32_t result = 0;  // as readAudioWaveFile answers
        QString error;
        std::unique_ptr<double[]> copy;  // the engine's once installed
        int32_t length = 0;
    };
    static PreparedWave prepareAudioWaveBuffer(const QString& path);
    static int32_t installAudioWaveBuffer(const QString& path, PreparedWave prepared, QString* error = nullptr);
    static const double* audioFileBuffer();
    static int32_t audioFileBufferLength();
    // The rate of the buffer's samples (48,000 before any read).
    static double audioWaveBufferSampleRate();
    // Bounds of a stored input file: samples over all channels (256 MB of floats while read),
    // and channels.
    static constexpr int64_t kMaxStoredInputSamples = 64LL * 1024 * 1024;
    static constexpr int kMaxStoredInputChannels = 64;

    // --- The second cloud service: kept entry points ------------------------------------------
    static void restoreDropBoxFromURL(const QString&) {}
    static void linkCurrentAccount() {}
    static void linkDropBoxFromVC(void*) {}
    static void refreshFilesForType(int) {}
    static void copyLocalBinFileToDropboxFromLocalpath(const QString&, const QString&) {}
    static bool isLinked() { return false; }
    static void updateDbDirContents() { refreshFilesForType(-1); }
    static void moveFile(const QString&, const QString&, std::function<void()>, std::function<void()>) {}
    static bool isOnline();
    // The folder refresh reaches no service: in local mode it posts kFilesCopiedToFolder (no
    // object, no information) so that the screen showing the folder's list reloads it; in
    // iCloud mode it does nothing. Answers 0.
    static int32_t filesInFolder(const QString& folder);
    static void importFilesFrom(const QString& from, const QString& to, const QString& type);
    static void setCurrentCacheLimit(float limit);
    static void checkCacheSize();
    static void startDropBox();

    // Forgets the resolved container, the caches, the lists and the queries (tests: each test
    // has its own data folder).
    static void resetICloudDocumentsURLForTesting();
    static void resetStateForTesting();

    DropBoxHelper() = delete;
};
