#pragma once
// A document of raw bytes (.dat, .drv, .ddr and the raw .bin files). A null docData is none.
#include <QByteArray>

#include "storage/documents/StorageDocument.h"

class DataFileDoc : public StorageDocument {
public:
    static constexpr const char* kModifiedNotification = "DataFileDocModified";
    using StorageDocument::StorageDocument;

    QByteArray docData;

    bool loadFromContents(const QByteArray& contents, const QString& typeName) override;
    QByteArray contentsForType(const QString& typeName) override;
};
