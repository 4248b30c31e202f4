#pragma once
// The iCloud container stand-in: a folder (setting "ubiquityContainerFolder"; default
// <data folder>/iCloud) that a sync tool may keep. An item that is in the cloud but not on
// this machine shows as a placeholder ".NAME.icloud" beside where NAME would be. The cloud
// side of the stand-in is the folder ".cloud" inside the container: a download request for
// <container>/<relative path> copies <container>/.cloud/<relative path>. The placeholder's
// own content is never read.
//
// Paths stand for the platform's file URLs. Operations that change the container take the
// process-wide coordination lock, so a move and a coordinated delete never interleave.
#include <functional>

#include <QString>

namespace platform {

class UbiquityContainer {
public:
    enum class DownloadingStatus { NotDownloaded, Downloaded, Current };

    static constexpr const char* kFolderKey = "ubiquityContainerFolder";
    static constexpr const char* kIdentifierKey = "ubiquityContainerIdentifier";
    static constexpr const char* kDefaultIdentifier = "iCloud.quorvex";
    static constexpr const char* kPlaceholderSuffix = ".icloud";

    // The container identifier of the application (setting; default kDefaultIdentifier).
    static QString containerIdentifier();
    // The container lookup: the container folder (made when missing) for the application's
    // identifier (an empty identifier means the application's own), or an empty string when
    // there is no container: another identifier, or the folder setting stored as "" (signed
    // out), or a folder that cannot be made.
    static QString URLForUbiquityContainerIdentifier(const QString& identifier = {});
    // The cloud side of the container (see above); empty without a container.
    static QString cloudFolder();

    // dir/.NAME.icloud for dir/NAME.
    static QString placeholderPath(const QString& path);
    // "NAME" for ".NAME.icloud", else an empty string.
    static QString nameForPlaceholder(const QString& fileName);

    // Whether the path lies inside the container (symbolic links resolved).
    static bool isUbiquitousItem(const QString& path);
    // The file or folder, or its placeholder, is there.
    static bool itemExists(const QString& path);
    // Current when the item is on this machine, NotDownloaded when only its placeholder is;
    // ok is false when neither is there or the path is outside the container.
    static DownloadingStatus downloadingStatus(const QString& path, bool* ok = nullptr);
    // Starts making a placeholder's item present, from the cloud side at the same relative
    // path. Answers true at once when the item is already there. How the download goes is the
    // download behaviour: Immediate copies before answering; Delayed copies on a worker after
    // the delay; Never accepts the request but the item never arrives; Refused answers false.
    static bool startDownloadingUbiquitousItem(const QString& path, QString* error = nullptr);
    enum class DownloadBehaviour { Immediate, Delayed, Never, Refused };
    static void setDownloadBehaviour(DownloadBehaviour behaviour, double delaySeconds = 0.0);
    static DownloadBehaviour downloadBehaviour();
    // Waits until no delayed download is under way (tests).
    static bool waitForDownloads(int timeoutMs);

    // The identity token: present exactly when a container is there (signed in).
    static bool hasIdentityToken();

    // The move into the container ("set ubiquitous"): the file at source ends up at
    // destination (inside the container, its folder present) and source is removed. The
    // data goes to a temporary name in the destination folder, is synced, then renamed into
    // place; a move onto an existing item (or its placeholder) fails and changes nothing.
    static bool setUbiquitous(const QString& source, const QString& destination, QString* error = nullptr);
    // The same move, but an existing item at destination is replaced in one rename once the
    // new copy is complete; its placeholder is removed.
    static bool replaceUbiquitousItem(const QString& source, const QString& destination, QString* error = nullptr);

    // A coordinated write access for deleting: runs accessor(path) under the coordination
    // lock; the accessor removes the item (removeItem).
    static void coordinateWritingItemForDeleting(const QString& path,
                                                 const std::function<void(const QString&)>& accessor);
    // Removes the file or folder at path and its placeholder; false when neither was there
    // or the removal failed.
    static bool removeItem(const QString& path, QString* error = nullptr);

    // The file manager's move: refuses to replace an existing item (renameat2 with
    // RENAME_NOREPLACE, or link and unlink where the file system lacks it).
    static bool moveItem(const QString& from, const QString& to, QString* error = nullptr);

    UbiquityContainer() = delete;

private:
    static bool materialise(const QString& path, const QString& relative, QString* error);
};

}  // namespace platform
