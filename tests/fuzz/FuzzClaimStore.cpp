// The shared claim store: any file reads as a value or none, and a file that cannot be read is
// never written over.
#include <QFile>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "platform/SharedSuite.h"

static int fuzzClaimStore(const uint8_t* data, size_t size) {
    const QString folder = fuzz::dataFolder() + "/group";
    platform::SharedSuite::setFolderOverride(folder);
    platform::SharedSuite suite;
    const QString path = suite.filePath();
    if (!fuzz::writeInput(path, data, size)) return 0;
    suite.stringForKey("appClaimingAccessory");
    const bool written = suite.setString("appClaimingAccessory", "com.merrowind.quorvex");
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    if (!written)
        FUZZ_CHECK(after == QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    else
        FUZZ_CHECK(suite.stringForKey("appClaimingAccessory") == QString("com.merrowind.quorvex"));
    return 0;
}

QUORVEX_FUZZ_ENTRY(claimStore, fuzzClaimStore)
