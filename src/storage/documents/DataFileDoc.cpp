/*
 * Passes bytes through unchanged and posts a notification after each load. Empty contents load as
 * a null docData, which a save turns into an empty, non-null array.
 */
#include "storage/documents/DataFileDoc.h"

#include "platform/NotificationCenter.h"

bool DataFileDoc::loadFromContents(const QByteArray& contents, const QString&) {
    docData = contents.isEmpty() ? QByteArray() : contents;
    platform::NotificationCenter::defaultCenter().post(kModifiedNotification, this);
    return true;
}

QByteArray DataFileDoc::contentsForType(const QString&) {
    if (docData.isNull()) docData = QByteArray("");
    return docData;
}
