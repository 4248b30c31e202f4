// Names from outside: whatever the bytes, a name that passes is a bare one, and one allowed in
// the calibration folder is none of ours.
#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "audio/calibration/Calibrations.h"
#include "audio/calibration/CompensationFileParser.h"
#include "platform/FileNames.h"

static void checkName(const QString& name) {
    const QString bare = FileNames::bareName(name);
    if (!bare.isEmpty()) {
        FUZZ_CHECK(bare == name);
        FUZZ_CHECK(!bare.contains(QLatin1Char('/')) && bare != "." && bare != "..");
        FUZZ_CHECK(bare.toUtf8().size() <= 255);
    }
    const QString cal = FileNames::calibrationFolderName(name);
    if (!cal.isEmpty()) FUZZ_CHECK(cal == bare && !FileNames::isReservedCalibrationName(cal));
    const QString path = Calibrations::deviceCalFilePathForFile(name);
    if (!path.isEmpty()) FUZZ_CHECK(path == Calibrations::calPath() + "/" + cal);
    publicCalPath(name);
    localPath(name);
}

static int fuzzFileNames(const uint8_t* data, size_t size) {
    fuzz::dataFolder();
    const char* p = reinterpret_cast<const char*>(data);
    checkName(QString::fromUtf8(p, qsizetype(size)));
    checkName(QString::fromLatin1(p, qsizetype(size)));
    if (size >= 2) checkName(QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2)));
    return 0;
}

QUORVEX_FUZZ_ENTRY(fileNames, fuzzFileNames)
