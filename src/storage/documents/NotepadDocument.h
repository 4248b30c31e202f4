#pragma once
// A record's note in the container (.dtf): UTF-8 text. An empty note is saved as "New Note".
#include <QString>

#include "storage/documents/StorageDocument.h"

class NotepadDocument : public StorageDocument {
public:
    using StorageDocument::StorageDocument;

    QString documentText;
    void* delegate = nullptr;  // the owner; not retained

    bool loadFromContents(const QByteArray& contents, const QString& typeName) override;
    QByteArray contentsForType(const QString& typeName) override;
};
