#pragma once
// A document of UTF-8 text. A null docText is none (contents that are not UTF-8).
#include <QString>

#include "storage/documents/StorageDocument.h"

class TextFileDoc : public StorageDocument {
public:
    static constexpr const char* kModifiedNotification = "TextFileDocModified";
    using StorageDocument::StorageDocument;

    QString docText;

    bool loadFromContents(const QByteArray& contents, const QString& typeName) override;
    QByteArray contentsForType(const QString& typeName) override;
};
