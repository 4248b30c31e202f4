#pragma once
// One calibration profile: the calibration of one input of one audio route. The store
// (Calibrations) owns every profile; screens hold shared references while they edit one.
#include <cstdint>
#include <memory>
#include <vector>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "audio/calibration/CalibrationState.h"
#include "audio/calibration/CalibrationHooks.h"

class Calibration {
public:
    static constexpr int kCompBins = 144;
    // A trim of exactly this value is unset and may be filled from a compensation file.
    static constexpr float kUnsetTrim = 7.0f;
    // The largest trim or stored level taken from a file, in dB (what a float holds exactly
    // enough, far beyond any real trim).
    static constexpr double kMaxFileDb = 1.0e6;
    // A trim read from a file: finite and within kMaxFileDb.
    static bool trimIsUsable(double db);

    // A blank profile (all fields zero or empty), as the archive reader starts from.
    Calibration() = default;
    ~Calibration();
    Calibration(const Calibration&) = delete;
    Calibration& operator=(const Calibration&) = delete;

    // A new profile for the current route; index is the 1-based number used in default names.
    static std::shared_ptr<Calibration> initWithIndex(int index, int channel, int type);
    // A plain profile with that low offset and file, activated.
    static std::shared_ptr<Calibration> initWithOffset(float lowOffset, const QString& compFile, bool live);

    // Archive read and write (one object of class "Calibration"). initWithCoder range-checks
    // what drives hardware or an index, and asks for the compensation file's download.
    // *partial (when given) is set when a stored id could not be read back.
    static std::shared_ptr<Calibration> initWithCoder(const QJsonObject& coder, bool* partial = nullptr);
    // A 64-bit id as the writer stores it (a decimal string) or ever stored it (a number);
    // false when the value holds no such id.
    static bool readStoredId(const QJsonValue& value, uint64_t* id);
    QJsonObject encodeWithCoder() const;
    static constexpr const char* kClassName = "Calibration";

    // Prepares the compensation curve and, when live, pushes the hardware settings.
    void activateForLiveRoute(bool live);
    // Sets the compensation file from the path's last component (empty: the device
    // default), re-reads the route, activates live and returns the number of points.
    int updateCompensationFile(const QString& path);
    // The default compensation file name for the current route.
    QString internalCalFileNameForDevice() const;

    bool testMatchWithRoute(uint64_t id) const;
    bool testMatchWithCurrentRoute() const;
    uint64_t updateUniqueID();
    uint64_t uniqueIdForCurrentDevice() const;

    // Line-input offset of the audio interface for a range.
    float lineInputOffsetLForRange(int range) const;
    // Writes the calibration log; returns its file name (empty when it could not be written).
    // The log file's name, or an empty string when it could not be written.
    QString saveCalibrationLogSPL(float level, int range);
    // The compensation value at an index below nComp and below 144, else 0.
    float compValAtIndex(int index) const;

    // --- class operations ---
    static uint64_t uniqueIdForCurrentRoute();
    static QString deviceNameForCurrentRoute();
    static QString modelForCurrentRoute();
    static QString serialNumberForCurrentRoute();
    // The route's default microphone offset, a whole number of dB.
    static float micCalibrationOffsetForCurrentRouteAtRange(int range);
    static void setCompensationAllowed();
    static void sendNewDebugText(const QString& text);
    static QString saveCalibrationFileNamed(const QString& name, const QString& text);

    // The fixed string hash behind route ids: FNV-1a over the UTF-8 bytes, 0 for "".
    static uint64_t stableHash(const QString& s);
    // The accessory identity through the hooks (empty without an accessory driver).
    static AccessoryIdentity currentAccessory();
    // The accessory's factory compensation file "CAL_<model>_<serial>.txt"; empty when the
    // model or serial is missing or would not make a bare file name.
    static QString calFileNameForAccessory(const QString& pattern = QStringLiteral("CAL_%1_%2.txt"));

    // Last values of the route identity (nothing reads them but diagnostics).
    static QString lastDeviceName, lastModel, lastSerialNumber, lastUsbPortUID;

    // --- fields, in declaration order ---
    std::vector<double> compFreq;  // kCompBins after the first activation
    std::vector<double> compVal;
    bool phantomOn = false;
    bool reversePolarity = false;
    int32_t inputType = CalibrationInputMic;
    int32_t gainCanBeChanged = 0;
    int32_t channel = 0;
    float lowCal = 0.0f, midCal = 0.0f, highCal = 0.0f;
    float lowOffset = 0.0f, midOffset = 0.0f, highOffset = 0.0f;
    int32_t lowGain = 0, midGain = 0, highGain = 0;
    int32_t nComp = 0;
    int32_t mappedChannel = 0;
    QString name;
    QString descript;
    uint64_t uniqueID = 0;
    uint64_t routeID = 0;
    QString deviceName, model, serialNumber;
    QString compFilename;
};

// Offsets are kept as whole numbers of dB (the archive stores them so); a value that is not
// a finite number inside the 32-bit range becomes 0.
float wholeDb(double value);
