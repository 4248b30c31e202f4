#pragma once
// Pictures saved as files (photos, icons, screen images): encoded in memory, then written
// whole through AtomicFile.
#include <QImage>
#include <QString>

#include "platform/files/AtomicFile.h"

namespace platform {

// format as QImage takes it ("PNG", "JPG"); the reason of a failure in *error.
bool saveImage(const QImage& image, const QString& path, const char* format, QString* error = nullptr,
               AtomicFile::Confinement confinement = AtomicFile::Confinement::DataFolder);

}  // namespace platform
