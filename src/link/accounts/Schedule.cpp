/*
 * Turns a test schedule into archive bytes and back, and moves those bytes to and from disk.
 * Loading goes from initFromFile through initWithCoder and yields either a whole schedule or none.
 * Saving goes from saveToFile through encodeWithCoder, to the remembered pathname in iCloud mode
 * and otherwise to a path built from the name. The keys written on one side must match those read
 * on the other.
 */
#include "link/accounts/Schedule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include "platform/FileNames.h"
#include "core/hub/SharedState.h"
#include "link/accounts/ArchiveValues.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/DataFolder.h"
#include "platform/Log.h"
#include "storage/files/DropBoxHelper.h"

using platform::logf;

// The cleaned path must still lie below the test folder. A bare name of ".." would clean to
// Documents/public, fail the prefix test and give an empty path.
QString Schedule::pathForTestFile(const QString& name) {
    const QString bare = FileNames::bareName(name);
    if (bare.isEmpty() || bare.contains(QChar(0))) return {};
    const QString folder = QDir::cleanPath(platform::documentsDir() + "/public/test");
    const QString path = QDir::cleanPath(folder + "/" + bare);
    // The added slash matters: without it the folder itself, or a sibling such as "test2", would
    // pass as a match.
    if (!path.startsWith(folder + "/")) return {};
    return path;
}

QByteArray Schedule::encodeWithCoder() const {
    OrderedJsonArray tasks;
    for (const ScheduleTask& t : taskList) tasks.append(t.encode());
    OrderedJsonObject root;
    root.add("$class", kClass)
        .add("name", name)
        .add("secondsBetweenTests", secondsBetweenTests)
        .add("startType", startType)
        .add("startDelayTime", startDelayTime)
        .add("testInputSource", testInputSource)
        .add("promptForNextTask", promptForNextTask)
        .add("localControlLockout", localControlLockout)
        .add("taskList", tasks)
        .add("startTime", startTime)
        .add("startTimeEnable", startTimeEnable)
        .add("shortName", shortName)
        .add("savePngFile", savePngFile);
    return ArchiveValues::wrap(root);
}

std::unique_ptr<Schedule> Schedule::initWithCoder(const QByteArray& data) {
    using namespace ArchiveValues;
    const auto root = unwrap(data, kClass);
    if (!root) return nullptr;
    auto s = std::make_unique<Schedule>();
    const QJsonObject& o = *root;
    // The chain stops at the first member that fails. The half-filled schedule is then dropped, so
    // no caller sees it.
    const bool ok = readString(o, "name", s->name) && readInt32(o, "secondsBetweenTests", s->secondsBetweenTests) &&
                    readInt32(o, "startType", s->startType) && readInt32(o, "startDelayTime", s->startDelayTime) &&
                    readInt32(o, "testInputSource", s->testInputSource) &&
                    readBool(o, "promptForNextTask", s->promptForNextTask) &&
                    readBool(o, "localControlLockout", s->localControlLockout) &&
                    readInt32(o, "startTime", s->startTime) && readInt32(o, "startTimeEnable", s->startTimeEnable) &&
                    readBool(o, "shortName", s->shortName) && readBool(o, "savePngFile", s->savePngFile);
    if (!ok) return nullptr;
    // Only the verdict on the name is used here; the path itself is thrown away.
    if (pathForTestFile(s->name).isEmpty()) {
        logf("schedule name refused (not a bare file name); no schedule loaded");
        return nullptr;
    }
    const QJsonValue list = o.value("taskList");
    // An absent or null list is accepted as a schedule without tasks. A list of another type, or
    // one bad task in it, refuses the whole schedule.
    if (list.isUndefined() || list.isNull()) {
        logf("no task list!");
        return s;
    }
    if (!list.isArray()) return nullptr;
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isObject()) return nullptr;
        auto task = ScheduleTask::decode(v.toObject());
        if (!task) return nullptr;
        s->taskList.push_back(*task);
    }
    return s;
}

std::unique_ptr<Schedule> Schedule::initFromFile(const QString& path) {
    if (iCloudStorageMode != 0)
        logf("iCloud schedule file initFromFile:%s", qPrintable(path));
    else
        logf("initFromFile:%s", qPrintable(path));
    QFile f(path);
    QByteArray data;
    // Reading one byte past the limit bounds the memory used, yet lets an oversized file be told
    // from one that just fits. A file that does not open leaves data empty.
    if (f.open(QIODevice::ReadOnly)) data = f.read(ArchiveValues::kMaxArchiveBytes + 1);
    auto s = initWithCoder(data);
    if (!s) {
        logf("schedule failed to initFromFile");
        return nullptr;
    }
    // The archive does not hold the path, so it is set after decoding; saveToFile needs it in
    // iCloud mode.
    s->pathname = path;
    return s;
}

bool Schedule::saveToFile() {
    QString error;
    if (iCloudStorageMode != 0 && !pathname.isEmpty()) {
        const bool ok = platform::AtomicFile::writeWhole(pathname, encodeWithCoder(), &error);
        if (ok)
            logf("saved to icloud filepath:%s", qPrintable(pathname));
        else
            logf("schedule not saved to %s: %s", qPrintable(pathname), qPrintable(error));
        return ok;
    }
    const QString path = pathForTestFile(name);
    if (path.isEmpty()) {
        logf("schedule name refused (not a bare file name); not saved");
        return false;
    }
    QDir().mkpath(QFileInfo(path).path());
    if (!platform::AtomicFile::writeWhole(path, encodeWithCoder(), &error)) {
        logf("schedule not saved to %s: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    // Reached only after the local write succeeded. The copy's outcome does not change the result.
    DropBoxHelper::copyLocalFileToDropboxFromLocalpath(path, QStringLiteral("test"));
    return true;
}
