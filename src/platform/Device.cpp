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

namespace {
bool phoneModel(const QString& model) {
    return model.startsWith(QLatin1String("iPhone")) || model.startsWith(QLatin1String("iPod"));
}
}  // namespace

// A phone model string selects the phone idiom, so phone layouts can be exercised here.
UserInterfaceIdiom Device::userInterfaceIdiom() {
    return phoneModel(modelString()) ? UserInterfaceIdiom::Phone : UserInterfaceIdiom::Pad;
}

bool Device::isDesktopBuild() { return true; }

QString Device::localizedModel() {
    const QString model = modelString();
    if (model.startsWith(QLatin1String("iPhone"))) return QStringLiteral("iPhone");
    if (model.startsWith(QLatin1String("iPod"))) return QStringLiteral("iPod touch");
    return QStringLiteral("iPad");
}

uint64_t Device::physicalMemoryBytes() {
    // /proc files report no size, so read them whole rather than testing for the end.
    QFile f("/proc/meminfo");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("MemTotal:")) continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2) return parts[1].toULongLong() * 1024ULL;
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
