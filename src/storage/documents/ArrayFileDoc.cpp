/*
 * Converts between an array and its keyed archive, and posts a notification after each load.
 * Contents that are empty or hold no list leave docArray invalid, yet the load still returns true.
 */
#include "storage/documents/ArrayFileDoc.h"

#include "platform/NotificationCenter.h"
#include "storage/formats/KeyedArchive.h"

bool ArrayFileDoc::loadFromContents(const QByteArray& contents, const QString&) {
    docArray = QVariant();
    if (!contents.isEmpty()) {
        const QVariant value = KeyedArchive::unarchive(contents, kArrayKey);
        if (value.typeId() == QMetaType::QVariantList) docArray = value;
    }
    platform::NotificationCenter::defaultCenter().post(kModifiedNotification, this);
    return true;
}

QByteArray ArrayFileDoc::contentsForType(const QString&) {
    // The placeholder goes into docArray itself, so a save also changes the document in memory.
    if (docArray.typeId() != QMetaType::QVariantList || docArray.toList().isEmpty())
        docArray = QVariantList{QString("")};
    return KeyedArchive::archive(kArrayKey, docArray);
}
