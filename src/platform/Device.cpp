/*
 * Answers questions about the machine from the settings store, from Qt and from system files under
 * /proc and /sys. modelString() is the root of the idiom and the generic name: both are worked out
 * from it again on each call, so a new override or setting shows at once. userAssignedName() and
 * identifierForVendor() write as well as read: when the settings hold no usable value they store
 * one for later calls to return.
 */
#include "platform/Device.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>

#include <mutex>

#include <sys/statvfs.h>

#include "platform/Defaults.h"

namespace platform {
namespace {
QString overrideModel;
QString memInfoPath;

// /proc files report no size, so they are read whole rather than tested for the end.
std::optional<uint64_t> memInfoField(const QString& path, const QByteArray& field) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith(field)) continue;
        // simplified() folds the padding, so "MemFree:    2048 kB" splits into "MemFree:", "2048"
        // and "kB", giving 2048 * 1024 = 2097152 bytes. A line without a number leaves ok false
        // and the search goes on.
        const QList<QByteArray> parts = line.simplified().split(' ');
        bool ok = false;
        const uint64_t kib = parts.size() >= 2 ? parts[1].toULongLong(&ok) : 0;
        if (ok) return kib * 1024ULL;
    }
    return std::nullopt;
}
}  // namespace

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
    return memInfoField(QStringLiteral("/proc/meminfo"), "MemTotal:").value_or(0);
}

std::optional<uint64_t> Device::freeMemoryBytes() {
    return memInfoField(memInfoPath.isEmpty() ? QStringLiteral("/proc/meminfo") : memInfoPath, "MemFree:");
}

void Device::setMemInfoPath(const QString& path) { memInfoPath = path; }

std::optional<Device::DiskSpace> Device::diskSpace(const QString& path) {
    // A folder not made yet lives on the file system of its nearest existing parent.
    QString existing = QFileInfo(path).absoluteFilePath();
    // Climbs one folder at a time: with only /data present, /data/a/b goes to /data/a and then
    // /data. The root is its own parent, which ends the loop.
    while (!QFileInfo::exists(existing)) {
        const QString up = QFileInfo(existing).path();
        if (up == existing) break;
        existing = up;
    }
    // statvfs, not the mount table: a chroot or sandbox may list no entry for the root.
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(existing).constData(), &fs) != 0) return std::nullopt;
    // Block counts are in f_frsize units; f_bsize stands in where that is zero. With 4096-byte
    // units, 1000 available blocks are 4096000 bytes.
    const uint64_t unit = fs.f_frsize ? uint64_t(fs.f_frsize) : uint64_t(fs.f_bsize);
    return DiskSpace{uint64_t(fs.f_blocks) * unit, uint64_t(fs.f_bavail) * unit};
}

QString Device::userAssignedName() {
    auto& d = Defaults::standard();
    QString name = d.stringForKey("deviceUserName");
    if (name.isEmpty()) {
        name = QSysInfo::machineHostName();
        if (name.isEmpty()) name = QStringLiteral("Linux");
        d.setString("deviceUserName", name);
    }
    return name;
}

double Device::batteryLevel() {
    const QDir dir("/sys/class/power_supply");
    // The first supply with a whole number in its capacity file answers, so 87 gives 0.87;
    // supplies without that file are passed over.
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

QString Device::identifierForVendor() {
    // Makes the check and the store one step: two threads asking first at the same time could
    // otherwise each make and return a different id.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    Defaults& d = Defaults::standard();
    QString id = d.stringForKey(QStringLiteral("identifierForVendor"));
    // Text that does not parse as a UUID counts as missing and is replaced.
    if (QUuid(id).isNull()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        d.setString(QStringLiteral("identifierForVendor"), id);
    }
    return id;
}

}  // namespace platform
