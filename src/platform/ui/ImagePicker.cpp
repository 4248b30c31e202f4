/*
 * Shows a picture dialog without blocking and answers later through one of two callbacks, with an
 * unreadable file counted as a cancel.
 */
#include "platform/ui/ImagePicker.h"

#include <memory>

#include <QFileDialog>
#include <QImageReader>
#include <QStandardPaths>

#include "platform/Log.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/Localized.h"

namespace platform {

QImage ImagePicker::loadUpright(const QString& path) {
    QImageReader reader(path);
    // Without this, read() returns the pixels as stored, and a photo taken sideways would stay on
    // its side.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) logf("image %s could not be read: %s", qPrintable(path), qPrintable(reader.errorString()));
    return image;
}

void ImagePicker::pick(QWidget* from, std::function<void(const QImage&)> picked, std::function<void()> cancelled) {
    auto* dialog = new QFileDialog(Window::dialogParent(from), localized("Choose a Picture"),
                                   QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                   localized("Pictures (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.webp)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by both handlers, which outlive this call. It is set as soon as a file is selected,
    // so finished does not add a cancel to an answer already given.
    auto done = std::make_shared<bool>(false);
    // Everything is captured by value, since pick() has returned by the time the user chooses.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [=](const QString& path) {
        *done = true;
        const QImage image = loadUpright(path);
        if (image.isNull()) {
            if (cancelled) cancelled();
            return;
        }
        if (picked) picked(image);
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [=](int) {
        if (!*done && cancelled) cancelled();
    });
    dialog->open();
}

}  // namespace platform
