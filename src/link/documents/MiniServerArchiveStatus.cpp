/*
 * Keeps the status record's text forms: description() fills one line from the fields and takes the
 * state's word from stateName(). Construction and destruction do nothing but log.
 */
#include "link/documents/MiniServerArchiveStatus.h"

#include "platform/Log.h"

MiniServerArchiveStatus::MiniServerArchiveStatus() { platform::logf("MiniServerArchiveStatus.init"); }
MiniServerArchiveStatus::~MiniServerArchiveStatus() { platform::logf("MiniServerArchiveStatus.dealloc"); }

QString MiniServerArchiveStatus::stateName(int32_t state) {
    switch (state) {
    case Init:
        return QStringLiteral("init");
    case Running:
        return QStringLiteral("running");
    case Completed:
        return QStringLiteral("completed");
    case Error:
        return QStringLiteral("error");
    default:
        // A state outside the enum gives a null string, so description() then starts with ", ".
        return {};
    }
}

QString MiniServerArchiveStatus::description() const {
    // For example, state 1 on "a.txt" at 2 of 5 gives "running, a.txt, 2 of 5, message = ''" with
    // an empty message.
    return QStringLiteral("%1, %2, %3 of %4, message = '%5'\n")
        .arg(stateName(state), currentDocumentName)
        .arg(currentDocumentIndex)
        .arg(totalDocuments)
        .arg(message);
}
