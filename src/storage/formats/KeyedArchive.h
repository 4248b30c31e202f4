#pragma once
// The platform's keyed-archive format (a binary property list with an object table) for the
// values of a data record: strings, numbers, booleans, dates, byte blocks, lists and maps.
// Archives come from other devices through the container, so decoding is strict: only those
// classes, every object reference inside the table, no cycles, bounded depth and size.
// Anything else decodes as an invalid value.
#include <QByteArray>
#include <QString>
#include <QVariant>

class KeyedArchive {
public:
    static constexpr qsizetype kMaxArchiveBytes = 64 * 1024 * 1024;
    static constexpr int kMaxDepth = 32;

    // A binary keyed archive whose top-level dictionary holds value under key; empty when the
    // value holds something an archive of these classes cannot carry.
    static QByteArray archive(const QString& key, const QVariant& value);
    // The value under key of the archive's top-level dictionary; invalid when absent or when
    // the archive is not one this decoder accepts.
    static QVariant unarchive(const QByteArray& data, const QString& key);

    KeyedArchive() = delete;
};
