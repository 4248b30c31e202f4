/*
 * Reads and writes text as UTF-8 and posts a notification after each load. Invalid contents still
 * load with true, so a caller has to test docText for null to notice them.
 */
#include "storage/documents/TextFileDoc.h"

#include <QStringDecoder>

#include "platform/NotificationCenter.h"

namespace {

// The text of valid UTF-8, else a null string.
QString strictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the bytes an error, instead of holding it
    // for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return QString();
    // Null is kept for invalid bytes, so valid input must not return it.
    if (text.isNull()) text = QString("");
    return text;
}

}  // namespace

bool TextFileDoc::loadFromContents(const QByteArray& contents, const QString&) {
    docText = contents.isEmpty() ? QString("") : strictUtf8(contents);
    platform::NotificationCenter::defaultCenter().post(kModifiedNotification, this);
    return true;
}

QByteArray TextFileDoc::contentsForType(const QString&) {
    if (docText.isEmpty()) docText = QString("");
    return docText.toUtf8();
}
