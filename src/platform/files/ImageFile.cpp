/*
 * A null image, a buffer that does not open or an encoder that fails returns false before
 * AtomicFile is called, so no write to path is even attempted then.
 */
#include "platform/files/ImageFile.h"

#include <QBuffer>

namespace platform {

bool saveImage(const QImage& image, const QString& path, const char* format, QString* error,
               AtomicFile::Confinement confinement) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format)) {
        if (error) *error = QStringLiteral("the picture could not be encoded");
        return false;
    }
    return AtomicFile::writeWhole(path, bytes, error, confinement);
}

}  // namespace platform
