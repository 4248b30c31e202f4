// Bundle data of the hub.
#include <QFile>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "platform/Log.h"

using platform::logf;

bool GeneratorPanel::readBinaryFile(const QString& name, double* buffer) {
    if (verboseLogging.load(std::memory_order_relaxed)) logf("readBinaryFile: filename:%s", qPrintable(name));
    // The ":/" prefix reads from the resources built into the program, and the caller gives the
    // name without ".dat". The bytes are copied unconverted, so the stored doubles must have the
    // machine's own layout.
    QFile f(":/" + name + ".dat");
    if (!buffer || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    if (verboseLogging.load(std::memory_order_relaxed)) logf(" readBinaryFile: copying %d bytes", int(bytes.size()));
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    return true;
}
