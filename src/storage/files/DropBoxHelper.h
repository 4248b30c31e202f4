#pragma once
// The storage facade: where every data file lives, locally (<Documents>/...) or in the iCloud
// container (C = <container>/Documents), and the moves between them. Class methods only; the
// policy is iCloudStorageMode and dropboxModeBits (core/SharedState.h), read once at the
// start of each operation so that it finishes under the policy it started with.
//
// Paths stand for file URLs. A QString that isNull() is "none".
#include <cstdint>
#include <functional>

#include <QString>

// Bits of dropboxModeBits.
enum DropboxModeFlags : int32_t {
    DropboxCopyTextFiles = 1,   // move text and CSV files into the container after writing
    DropboxCopyAudioFiles = 2,  // move audio files into the container after writing
    DropboxNoLocalStorage = 4,  // the local path builders answer none
    DropboxCopyBinFiles = 8,    // status text only
    DropboxSecondService = 16,  // status text only
};

class DropBoxHelper {
public:
    // "localFileCopiedTOiCloud": posted on a background thread when a move into the container
    // has ended, whether it worked or not. No object; the user info holds the destination
    // under kDestinationPathKey so that a caller can tell its own move.
    static constexpr const char* kLocalFileCopiedToICloud = "localFileCopiedTOiCloud";
    static constexpr const char* kDestinationPathKey = "destinationPath";

    // --- Local paths -------------------------------------------------------------------
    // The application's document folder D.
    static QString documentsDirectory();
    // D/<folder of currentFileType>/<trimmed name><type>; none for a none name, under
    // DropboxNoLocalStorage, or (mayBeNew false) when no file is there.
    static QString pathForFile(const QString& name, const QString& type, bool mayBeNew);
    // D/public/<subpath, or the folder of currentFileType when none>/<trimmed name><type>;
    // none likewise.
    static QString pathForPublicFile(const QString& name, const QString& subpath,
                                     const QString& type, bool mayBeNew);
    static QString pathForPublicFile(const QString& name, const QString& type, bool mayBeNew);
    // True when the name of the path's grandparent folder is exactly "public".
    static bool isFilepathPublic(const QString& path);

    // --- The iCloud container ------------------------------------------------------------
    // C, once resolved (never cleared afterwards); none until then or without iCloud.
    static QString iCloudDocumentsURL();
    // On a background thread resolves C, then calls completion(available) on the main thread.
    // Returns at once.
    static void initializeiCloudAccess(std::function<void(bool)> completion);
    // C[/className][/subpath][/filename], each part only when given; none without C.
    // Creates nothing and does not resolve C.
    static QString URLforiCloudSubpath(const QString& subpath, const QString& className,
                                       const QString& filename);
    // Makes sure C/<className>/<subpath or the current type's folder> exists (on a background
    // thread) and hands it to completion on the main thread; the folder is none when C went
    // away meanwhile. Without iCloud it logs "------>No iCloud!" and never calls completion.
    static void rootDirectoryForICloudSubpath(const QString& subpath, const QString& className,
                                              std::function<void(const QString&)> completion);

    // --- Moves into iCloud -----------------------------------------------------------------
    // Moves the local file into C/<className>/<subpath or current type folder>/, replacing an
    // item of the same name there, so that afterwards the local file is gone. The replacement
    // happens only once the source exists and its copy is complete. Posts
    // kLocalFileCopiedToICloud when the move has ended (not when there is no container).
    static void copyLocalFileToiCloud(const QString& localPath, const QString& subpath,
                                      const QString& className);
    static void copyLocalFileToiCloud(const QString& localPath, const QString& subpath);
    // In iCloud mode only: copyLocalFileToiCloud with the subpath (or the current type's
    // folder) in "public"; does nothing in local mode.
    static void copyLocalFileToDropboxFromLocalpath(const QString& localPath, const QString& subpath);

    // --- The second cloud service's folder refresh ------------------------------------------
    // It reaches no service: in local mode it posts kFilesCopiedToFolder (no object, no
    // information) so that the screen showing the folder's list reloads it; in iCloud mode it
    // does nothing. Answers 0.
    static constexpr const char* kFilesCopiedToFolder = "filesCopiedToFolder";
    static int32_t filesInFolder(const QString& folder);
    static void importFilesFrom(const QString& from, const QString& to, const QString& type);

    // --- The start-up extension migration ----------------------------------------------------
    // Gives every file of D/<folder> whose name ends in ".bin" (case-sensitive) the extension
    // newExtension (without the dot), leaving a file whose new name is taken. Answers the
    // number renamed; 0 for a missing or empty folder. Local in both modes.
    static int32_t renameAllPrivateBinFiles(const QString& folder, const QString& newExtension);

    // Forgets the resolved container (tests: each test has its own data folder).
    static void resetICloudDocumentsURLForTesting();

    DropBoxHelper() = delete;
};
