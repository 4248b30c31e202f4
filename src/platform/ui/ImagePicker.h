#pragma once
// The camera and photo-library picker: on the desktop a file dialog for pictures. The picture
// is handed over upright (its EXIF orientation applied).
#include <functional>

#include <QImage>
#include <QString>

class QWidget;

namespace platform {

class ImagePicker {
public:
    // The desktop always has a source of pictures: the file dialog.
    static bool isCameraAvailable() { return true; }
    // Opens the dialog over `from` (not blocking); picked runs on the main thread with the
    // upright picture, cancelled when the dialog closes without one or the file is no picture.
    static void pick(QWidget* from, std::function<void(const QImage&)> picked, std::function<void()> cancelled = {});
    // The picture of the file, turned as its orientation tag says; a null image when unreadable.
    static QImage loadUpright(const QString& path);

    ImagePicker() = delete;
};

}  // namespace platform
