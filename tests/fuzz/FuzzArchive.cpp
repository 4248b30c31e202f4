// The calibration archive: any JSON gives a store or none, and whatever store it gives, the
// writer's archive of it is read back whole by the reader (they agree on every limit).
#include <QJsonDocument>
#include <QJsonObject>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "audio/calibration/Calibrations.h"

static int fuzzArchive(const uint8_t* data, size_t size) {
    fuzz::dataFolder();
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!doc.isObject()) return 0;
    int notRead = 0;
    auto store = Calibrations::initWithCoder(doc.object(), &notRead);
    FUZZ_CHECK(notRead >= 0);
    if (!store) return 0;
    FUZZ_CHECK(store->nTotalCalibrations() <= Calibrations::kMaxProfiles);
    const QJsonObject written = store->encodeWithCoder();
    int again = -1;
    auto back = Calibrations::initWithCoder(written, &again);
    FUZZ_CHECK(back != nullptr);
    FUZZ_CHECK(again == 0);
    FUZZ_CHECK(back->nTotalCalibrations() == store->nTotalCalibrations());
    for (int i = 0; i < store->nTotalCalibrations(); ++i) {
        FUZZ_CHECK(back->calibs[size_t(i)]->routeID == store->calibs[size_t(i)]->routeID);
        FUZZ_CHECK(back->calibs[size_t(i)]->lowCal == store->calibs[size_t(i)]->lowCal);
    }
    return 0;
}

QUORVEX_FUZZ_ENTRY(archive, fuzzArchive)
