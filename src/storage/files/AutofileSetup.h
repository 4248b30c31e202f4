#pragma once
// The per-type naming counters of automatic file names, kept in the settings under
// "autoSequence-<token>" and "autosaveSuffixSizeKey<token>".
#include <cstdint>

#include <QString>

class AutofileSetup {
public:
    // "" for an empty token (such types keep no counter).
    static QString sequenceKeyForType(const QString& token);
    // Stores the number and flushes the store at once; nothing for an empty token.
    static void saveSequenceNumber(int64_t number, const QString& token);
    static void saveSequenceNumberLength(int64_t length, const QString& token);

    AutofileSetup() = delete;
};
