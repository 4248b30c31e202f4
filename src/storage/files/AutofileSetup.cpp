/*
 * Writes the naming counters of automatic file names to the settings. A sequence number is flushed
 * at once and skipped for an empty token; a length is set with no flush and no such check.
 */
#include "storage/files/AutofileSetup.h"

#include "platform/Defaults.h"

QString AutofileSetup::sequenceKeyForType(const QString& token) {
    return token.isEmpty() ? QString() : "autoSequence-" + token;
}

void AutofileSetup::saveSequenceNumber(int64_t number, const QString& token) {
    const QString key = sequenceKeyForType(token);
    if (key.isEmpty()) return;
    auto& defaults = platform::Defaults::standard();
    defaults.setInteger(key, number);
    defaults.synchronize();
}

void AutofileSetup::saveSequenceNumberLength(int64_t length, const QString& token) {
    platform::Defaults::standard().setInteger("autosaveSuffixSizeKey" + token, length);
}
