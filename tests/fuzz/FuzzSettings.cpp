// The settings file: any bytes give a store (read whole, or set aside and started on defaults),
// and what the store then writes reads back the same.
#include <QFile>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "platform/Defaults.h"

static int fuzzSettings(const uint8_t* data, size_t size) {
    const QString folder = fuzz::dataFolder() + "/settings";
    fuzz::emptyFolder(folder);
    const QString path = folder + "/settings.json";
    if (!fuzz::writeInput(path, data, size)) return 0;
    auto& d = platform::Defaults::standard();
    d.reset();
    d.open(path);
    d.integerForKey("micRange");
    d.stringForKey("deviceModel");
    d.doubleForKey("calibrationOffset");
    d.stringArrayForKey("AppleLanguages");
    if (d.synchronize()) {
        const QVariant before = d.objectForKey("micRange");
        d.reset();
        d.open(path);
        FUZZ_CHECK(d.objectForKey("micRange") == before);
    }
    d.reset();
    return 0;
}

QUORVEX_FUZZ_ENTRY(settings, fuzzSettings)
