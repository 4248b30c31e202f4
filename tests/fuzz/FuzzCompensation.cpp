// Compensation and reference-curve files: any bytes read as text in some encoding, and the
// curve read from it has finite bins and never more points than rows.
#include <cmath>
#include <vector>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "audio/calibration/Calibration.h"
#include "audio/calibration/CompensationFileParser.h"

static int fuzzCompensation(const uint8_t* data, size_t size) {
    const QString path = fuzz::dataFolder() + "/curve.txt";
    if (!fuzz::writeInput(path, data, size)) return 0;
    bool ok = false;
    const QString text = readTextFileDetectingEncoding(path, &ok);
    FUZZ_CHECK(ok);
    struct Grid {
        int size, perOctave;
    };
    for (const Grid g : {Grid{Calibration::kCompBins, 12}, Grid{576, 48}}) {
        for (bool invert : {false, true}) {
            std::vector<double> values(size_t(g.size)), freqs(size_t(g.size));
            clearMicComptoOctaveArray(values.data(), freqs.data(), g.size, g.perOctave);
            FrdHeaderTrims trims;
            const int points = parseUserFrdContents(text, values.data(), freqs.data(), invert, g.size, g.perOctave,
                                                    &trims);
            FUZZ_CHECK(points >= 0 && points <= text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r')) + 1);
            for (double v : values) FUZZ_CHECK(std::isfinite(v));
        }
    }
    getFloatFromString(text.left(64));
    return 0;
}

QUORVEX_FUZZ_ENTRY(compensation, fuzzCompensation)
