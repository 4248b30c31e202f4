#pragma once
// A document holding an array (headers and the array form of .bin files) as a keyed archive
// with the array under "iCloudTypeArray". An invalid docArray is none.
#include <QVariant>

#include "storage/documents/StorageDocument.h"

class ArrayFileDoc : public StorageDocument {
public:
    static constexpr const char* kModifiedNotification = "ArrayFileDocModified";
    static constexpr const char* kArrayKey = "iCloudTypeArray";
    using StorageDocument::StorageDocument;

    QVariant docArray;  // a QVariantList, or invalid

    bool loadFromContents(const QByteArray& contents, const QString& typeName) override;
    // An absent or empty array is saved as [""], which other devices read.
    QByteArray contentsForType(const QString& typeName) override;
};
