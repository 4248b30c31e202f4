// The device table: any text splits into lines and rows, and a row's compensation-file column
// never names a reserved or path-like file.
#include <cmath>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "audio/calibration/Calibrations.h"
#include "platform/FileNames.h"

static int fuzzDeviceTable(const uint8_t* data, size_t size) {
    fuzz::dataFolder();
    // Invalid UTF-8 becomes replacement characters, so every input gives some text to split.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = Calibrations::splitTableLines(text);
    for (const QString& line : lines) {
        FUZZ_CHECK(!line.isEmpty());
        const QStringList row = line.split(QLatin1Char('\t'));
        bool hasColumn = false;
        const QString name = Calibrations::compFileNameFromRow(row, &hasColumn);
        // The file name sits in the thirteenth field: a line with twelve tabs splits into 13
        // fields and has the column, one with eleven tabs gives 12 and does not.
        FUZZ_CHECK(hasColumn == (row.size() >= 13));
        // An empty name is accepted even when the column is there; only a name that is given has
        // to pass the checks.
        if (!name.isEmpty()) {
            FUZZ_CHECK(FileNames::bareName(name) == name);
            FUZZ_CHECK(!FileNames::isReservedCalibrationName(name));
            FUZZ_CHECK(name.endsWith(QLatin1String(".txt")));
        }
        // The number is dropped, since any value will do; the call only has to return.
        for (const QString& field : row) {
            const double v = Calibrations::lenientNumber(field);
            (void)v;
        }
    }
    return 0;
}

QUORVEX_FUZZ_ENTRY(deviceTable, fuzzDeviceTable)
