#include "platform/Device.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include "platform/Defaults.h"

namespace platform {
namespace {
QString overrideModel;
}

void Device::setModelOverride(const QString& model) { overrideModel = model; }

QString Device::modelString() {
    if (!overrideModel.isEmpty()) return overrideModel;
    const QString stored = Defaults::standard().stringForKey("deviceModel");
    if (!stored.isEmpty()) return stored;
    return QSysInfo::currentCpuArchitecture();
}

QString Device::systemVersion() { return QStringLiteral("17.0"); }

UserInterfaceIdiom Device::userInterfaceIdiom() { return UserInterfaceIdiom::Pad; }

bool Device::isDesktopBuild() { return true; }

QString Device::localizedModel() { return QStringLiteral("iPad"); }

uint64_t Device::physicalMemoryBytes() {
    QFile f("/proc/meminfo");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (line.startsWith("MemTotal:")) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2) return parts[1].toULongLong() * 1024ULL;
        }
    }
    return 0;
}

double Device::batteryLevel() {
    const QDir dir("/sys/class/power_supply");
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cap(dir.filePath(name + "/capacity"));
        if (cap.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const int pct = cap.readAll().trimmed().toInt(&ok);
            if (ok) return pct / 100.0;
        }
    }
    return -1.0;
}

}  // namespace platform
