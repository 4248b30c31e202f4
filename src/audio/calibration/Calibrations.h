#pragma once
// The store of every calibration profile of every audio route, saved as one archive file;
// for the route in force it keeps that route's profiles, the current microphone profile and
// the current line profiles, and publishes the current profile into the active-calibration
// variables the audio callbacks read. Also the device-model table and the compensation-file
// downloads (class operations). Everything here runs on the main thread unless noted.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "audio/calibration/Calibration.h"
#include "audio/calibration/CalibrationHooks.h"
#include "audio/calibration/CalibrationState.h"

class Calibrations {
public:
    using CalibrationRef = std::shared_ptr<Calibration>;

    static constexpr const char* kRestoredNotification = "calibrationsRestored";
    static constexpr const char* kArchiveFormat = "quorvex-keyed-archive";
    static constexpr int kArchiveVersion = 1;
    // Limits on what an archive may hold (other programs can write to its folder).
    // The store refuses to add profiles beyond kMaxProfiles; an archive may hold up to four
    // current profiles besides them.
    static constexpr int kMaxProfiles = 4096;
    static constexpr int kMaxArchiveObjects = kMaxProfiles + 4;
    static constexpr int kMaxStringLength = 1024;

    // --- creation and persistence ---
    Calibrations();
    ~Calibrations();
    Calibrations(const Calibrations&) = delete;
    Calibrations& operator=(const Calibrations&) = delete;

    // The store read from calibrationsFilepath() (the argument is not used). A missing file
    // gives an empty store; an unreadable one is moved aside and gives an empty store, and
    // one read only in part is copied aside, so that no later save loses what it held (the
    // user is told; when no copy can be made the file is not saved over).
    static std::unique_ptr<Calibrations> initWithFile(const QString& unusedPath = {});
    // <Documents>/public/calibration/calibrations.txt
    static QString calibrationsFilepath();
    // Writes the whole archive atomically; on failure logs, keeps the old file, returns false.
    bool saveCalibrations();
    // Root object of the archive, and its reader (none when it is not an archive of ours).
    QJsonObject encodeWithCoder() const;
    // *notRead: how many entries could not be read whole (a missing list, an entry that does
    // not decode, an id that does not read back).
    static std::unique_ptr<Calibrations> initWithCoder(const QJsonObject& archive, int* notRead = nullptr);

    // --- route handling ---
    // The current route: from the route detection (AvHelper, the audio session's route)
    // unless CalibrationHooks::route stands in.
    static RouteDescription currentRouteDescription();
    // Re-reads the route flags (AvHelper::getRouteName unless a hook stands in).
    static void refreshCurrentRoute();
    void restoreCalibrationsForCurrentRoute();
    void restoreCurrentCalibrationList();
    void restoreCurrentDefaultCalibration();
    void activateCurrentCalibration();
    static QString userDefaultStringForRoute(uint64_t routeId);
    void saveCurrentDefaultCalibration();
    void restoreCurrentDefaultCalibrationIndex();
    void boundCheckCurrentCalIndex();

    // --- profiles of the route ---
    int nCalibrations() const;
    int nTotalCalibrations() const;
    CalibrationRef calibrationForIndex(int position) const;
    // calibrationForIndex(currentCalIndex); none when either index is out of range.
    CalibrationRef currentCalibration() const;
    int addCalibrationForChannel(int channel, int type);
    void selectCalibrationAtIndex(int position);
    void deleteCalibrationAtIndex(int position);
    void deleteCurrentCalibration();
    void deleteAllCalibrations();
    void clearCurrentCal();

    // --- editing the current microphone profile (each activates; none saves) ---
    void setcurrentCal(float db, int range);
    void setcurrentGain(float gain, int range);
    void setCurrentPhantom(bool on);
    void setCurrentName(const QString& name);
    void storeGlobalLineInputCalibrations();

    // --- hub operations on the store ---
    static void loadCurrentMicCal();
    static QString pathForCurrentCompFile();
    static QString nameForCurrentCompFile();
    static QString pathForCompFile(const QString& path);

    // --- fields, in declaration order ---
    int32_t selectedIndex = 0;
    int32_t currentCalIndex = 0;
    std::vector<CalibrationRef> calibs;
    CalibrationRef currentLineCalibration;
    CalibrationRef currentLineCalibrationL;
    CalibrationRef currentLineCalibrationR;
    std::vector<int> calIndices;
    bool hasRouteList = false;  // calIndices was built at least once

    // =====================================================================================
    // Device-model table (class operations)
    static QString deviceCalFileName();
    static QString calPath();
    static QString deviceCalPath();
    static constexpr const char* kDeviceTableResource = ":/devices_18.tsv";
    // A larger table is not read (the real one is some kilobytes).
    static constexpr qint64 kMaxDeviceTableBytes = 4 * 1024 * 1024;
    // Reads the local table (or the resource copy) and keeps its lines; empty when none or
    // too large. The lines are kept and the file read again only when it changed.
    static QStringList parseCalibrationsFile();
    // Lines split at every newline character (CR, LF, VT, FF, NEL, U+2028, U+2029); empty
    // lines dropped.
    static QStringList splitTableLines(const QString& text);
    static QStringList calDeviceArrayForCurrentDevice();
    // The device's row (empty when none); does its work on the main thread.
    static QStringList calForThisDevice();
    static void fgCalForThisDevice();
    static float offsetForThisDeviceRange(int range);
    static float gainForThisDeviceRange(int range);
    static int polarityForThisDevice();
    static float speedForThisDevice();
    static QString modelForThisDevice();
    // Default compensation file of a table row: column 12 with the extension "txt"; empty
    // when the column is missing or empty, not a bare name or a reserved one; ok says the
    // column existed.
    static QString compFileNameFromRow(const QStringList& row, bool* hasColumn = nullptr);
    static void getCalibrationsFile();
    static void getCalForThisDevice();
    // The platform model string the table is keyed by.
    static QString platformString();
    // Whether this device is one of the phones or tablets of the device table, whose built-in
    // microphone the table's curves were made for (a desktop never is).
    static bool deviceIsPhoneOrTablet();
    // Locale-independent lenient number: leading white space skipped, else 0.
    static double lenientNumber(const QString& field);

    // =====================================================================================
    // Compensation files (class operations)
    static QString caseInsensitiveFilePathInDirectory(const QString& folder, const QString& name);
    // <calPath>/<name>; empty when the name is not a bare one or names one of our own files.
    static QString deviceCalFilePathForFile(const QString& name);
    static void getCompensationFile(const QString& name);
    static void checkInstallFennawayFile();
    static bool checkFennawayCalibrationFileExists();
    static QString fennawayDeviceCalFileName(const QString& defaultName);
    static void getFennawayFile();
    static void getFennawayFileCaps();
    static void calFileWasDownloaded(const QString& key);
    static void calFileWasNotDownloaded(const QString& key);
    static void startCopyDownloadFileToCloud();
    static void completeDownloadFileHandling(int ignored = 0);
    static void fgShowCompleteFileVC(int nPoints);

    // Download and table state (main thread).
    struct DownloadState {
        QStringList deviceTableLines;
        QStringList deviceTableRow;
        int32_t deviceRowMissCount = 0;
        int32_t deviceTableDownloadRunning = 0;
        int32_t deviceTableDownloadTried = 0;
        float previousDeviceOffsets[2] = {0.0f, 0.0f};
        QString previousDefaultCompFile;  // the device default before the last table download
        int32_t compFileDownloadRunning = 0;
        int32_t accessoryCalFileTries = 0;
        QString downloadedCalFilePath;
    };
    static DownloadState& downloadState();
    // Forgets the table and download state (tests).
    static void resetClassStateForTesting();

private:
    static std::unique_ptr<Calibrations> decodeArchive(const QJsonObject& archive, int* dropped);
    CalibrationRef currentCalibration_;
};
