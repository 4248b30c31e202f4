// Checklist and schedule records, any bytes: a record is decoded whole or not at all, a
// schedule only under a bare file name, and a decoded record saved and read again is the same.
#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "platform/FileNames.h"
#include "link/accounts/ChecklistSet.h"
#include "link/accounts/Schedule.h"

static int fuzzChecklistSchedule(const uint8_t* data, size_t size) {
    fuzz::dataFolder();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto set = ChecklistSet::initWithCoder(bytes)) {
        const auto again = ChecklistSet::initWithCoder(set->encodeWithCoder());
        FUZZ_CHECK(again && *again == *set);
    }
    if (const auto schedule = Schedule::initWithCoder(bytes)) {
        const QString path = Schedule::pathForTestFile(schedule->name);
        FUZZ_CHECK(!path.isEmpty());
        FUZZ_CHECK(FileNames::bareName(schedule->name) == schedule->name);
        const QByteArray encoded = schedule->encodeWithCoder();
        const auto again = Schedule::initWithCoder(encoded);
        FUZZ_CHECK(again && again->encodeWithCoder() == encoded);
        FUZZ_CHECK(again->taskList == schedule->taskList);
    }
    return 0;
}

QUORVEX_FUZZ_ENTRY(checklistSchedule, fuzzChecklistSchedule)
