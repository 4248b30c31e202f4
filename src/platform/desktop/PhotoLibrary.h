#pragma once
// The photo library of the desktop: the user's pictures folder (`xdg-user-dir PICTURES`, else
// ~/Pictures). A picture added is a new file there; nothing already in the folder is replaced.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace platform {

class PhotoLibrary {
public:
    // The folder as the desktop names it; ~/Pictures when it names none (or only the home
    // folder itself, which is what xdg-user-dir answers for an unset folder).
    static QString picturesFolder();

    // The picture as a JPEG of that quality (0..1) under "<base> yyyy-MM-dd HH.mm.ss[-n].jpg",
    // the folder made when missing. The path written, or empty (logged) on any failure.
    static QString addJpeg(const QImage& image, double quality, const QString& base);

    PhotoLibrary() = delete;
};

}  // namespace platform
