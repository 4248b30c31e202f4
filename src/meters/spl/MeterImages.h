#pragma once
// The meter's pictures, asked for by the names the screen uses ("needle.png"); they are our
// own SVG files in the resources (":/images/needle.svg").
#include <memory>

#include <QSizeF>
#include <QString>
#include <QStringList>

class QSvgRenderer;

class MeterImages {
public:
    // The renderer of a picture, shared and kept for the life of the process; null (logged once)
    // when the resources hold no such picture.
    static std::shared_ptr<QSvgRenderer> imageNamed(const QString& name);
    // The picture's own size in points; empty when it is missing.
    static QSizeF imageSize(const QString& name);
    // Resource path of a name: the folder, the name, ".svg" in place of ".png".
    static QString resourcePath(const QString& name);

    // Every picture the root meter draws. Some names differ only by case, so both spellings
    // are shipped: a case-sensitive file system finds either.
    static const QStringList& meterImageNames();
    // Names of meterImageNames() that do not load; empty when all are present.
    static QStringList missingMeterImages();
};
