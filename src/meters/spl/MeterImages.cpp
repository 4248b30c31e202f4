/*
 * Loads SVG pictures from the resources by name and keeps each result in one process-wide map, so
 * widgets asking for the same name share a renderer. imageNamed does the loading, and both the
 * size query and the check for missing pictures go through it, which means they fill the map as
 * well.
 */
#include "meters/spl/MeterImages.h"

#include <map>

#include <QSvgRenderer>

#include "platform/Log.h"

namespace {
std::map<QString, std::shared_ptr<QSvgRenderer>>& cache() {
    static std::map<QString, std::shared_ptr<QSvgRenderer>> c;
    return c;
}
}  // namespace

QString MeterImages::resourcePath(const QString& name) {
    QString base = name;
    // Only a ".png" ending is cut, in either case, so "needle" and "needle.PNG" both give
    // ":/images/needle.svg".
    if (base.endsWith(".png", Qt::CaseInsensitive)) base.chop(4);
    return ":/images/" + base + ".svg";
}

std::shared_ptr<QSvgRenderer> MeterImages::imageNamed(const QString& name) {
    auto& c = cache();
    auto it = c.find(name);
    if (it != c.end()) return it->second;
    auto renderer = std::make_shared<QSvgRenderer>(resourcePath(name));
    if (!renderer->isValid()) {
        platform::logf("missing image %s", qPrintable(name));
        renderer.reset();
    }
    // A failed load is stored as null too, so later requests neither retry nor log again.
    c[name] = renderer;
    return renderer;
}

QSizeF MeterImages::imageSize(const QString& name) {
    auto r = imageNamed(name);
    return r ? QSizeF(r->viewBoxF().size()) : QSizeF();
}

const QStringList& MeterImages::meterImageNames() {
    static const QStringList names = {"meterBKG6.png",    "meterPanel6.png", "needle.png",     "needleShadow.png",
                                      "rangeKnob6.png",   "switchleft.png",  "switchLeft.png", "switchRight.png",
                                      "wrenchButton.png", "wrenchbutton.png"};
    return names;
}

QStringList MeterImages::missingMeterImages() {
    QStringList missing;
    for (const QString& n : meterImageNames())
        if (!imageNamed(n)) missing << n;
    return missing;
}
