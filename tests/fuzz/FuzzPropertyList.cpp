// Property lists and keyed archives, as the record headers and arrays arrive from the file
// server, the container and imports: any bytes give a value or none without aborting, and a
// value read is written and read back the same (both the list and the archive).
#include "FuzzEntry.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/formats/KeyedArchive.h"
#include "storage/formats/PropertyList.h"

static int fuzzPropertyList(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QVariant value = PropertyList::fromData(bytes);
    if (value.isValid()) {
        // Compared as XML: a real that is not a number never equals itself as a QVariant.
        const QByteArray binary = PropertyList::toBinary(value);
        if (!binary.isEmpty())
            FUZZ_CHECK(PropertyList::toXml(PropertyList::fromData(binary)) == PropertyList::toXml(value));
        const QByteArray xml = PropertyList::toXml(value);
        if (!xml.isEmpty()) FUZZ_CHECK(PropertyList::toXml(PropertyList::fromData(xml)) == xml);
    }
    const QVariant archived = KeyedArchive::unarchive(bytes, ArrayFileDoc::kArrayKey);
    if (archived.isValid()) {
        const QByteArray again = KeyedArchive::archive(ArrayFileDoc::kArrayKey, archived);
        if (!again.isEmpty())
            FUZZ_CHECK(PropertyList::toXml(KeyedArchive::unarchive(again, ArrayFileDoc::kArrayKey)) ==
                       PropertyList::toXml(archived));
    }
    return 0;
}

QUORVEX_FUZZ_ENTRY(propertyList, fuzzPropertyList)
