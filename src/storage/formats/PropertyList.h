#pragma once
// Property lists (XML and binary) as Qt values: strings, integers, reals, booleans, dates,
// byte blocks, lists and maps. The array files of the data records are XML property lists.
#include <QByteArray>
#include <QVariant>

class PropertyList {
public:
    // Converts a value to an XML property list; empty when the value holds something that a
    // property list cannot carry.
    static QByteArray toXml(const QVariant& value);
    // The same in the compact binary form.
    static QByteArray toBinary(const QVariant& value);
    // The value of an XML or binary property list; invalid for anything else. UIDs (keyed
    // archives) come back as PropertyList::Uid.
    static QVariant fromData(const QByteArray& data);

    // Reads and writes files; the write is atomic (the reason of a failure in *error).
    static QVariant readFile(const QString& path);
    static bool writeXmlFile(const QVariant& value, const QString& path, QString* error = nullptr);

    // The object-table reference of a keyed archive.
    struct Uid {
        quint64 value = 0;
        bool operator==(const Uid& o) const { return value == o.value; }
    };

    PropertyList() = delete;
};

Q_DECLARE_METATYPE(PropertyList::Uid)
