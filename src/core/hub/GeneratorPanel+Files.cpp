// File protection and bundle data of the hub.
#include <QFile>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "platform/Log.h"

using platform::logf;

void GeneratorPanel::setHighSecurityForFilepath(const QString& path) {
    if (!highSecurityEnabled.load(std::memory_order_relaxed)) return;
    // Readable only by this user: the desktop's nearest form of complete protection.
    if (::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) != 0) {
        logf("****>> setHighSecurityForFilepath %s NSFileProtectionKey error:\n %s", qPrintable(path),
             std::strerror(errno));
        return;
    }
    if (verboseLogging.load(std::memory_order_relaxed)) logf("set securely %s", qPrintable(path));
}

bool GeneratorPanel::readBinaryFile(const QString& name, double* buffer) {
    if (verboseLogging.load(std::memory_order_relaxed)) logf("readBinaryFile: filename:%s", qPrintable(name));
    QFile f(":/" + name + ".dat");
    if (!buffer || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    if (verboseLogging.load(std::memory_order_relaxed))
        logf(" readBinaryFile: copying %d bytes", int(bytes.size()));
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    return true;
}
