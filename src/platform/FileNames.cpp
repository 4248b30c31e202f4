/*
 * Checks and splits file names. calibrationFolderName() chains the two checks: bareName() refuses
 * what cannot be a single plain path component, then isReservedCalibrationName() refuses names the
 * calibration files use. A refused name comes back empty; an accepted one comes back unchanged.
 */
#include "platform/FileNames.h"

#include <QRegularExpression>

namespace FileNames {

QString bareName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return {};
    // The limit counts UTF-8 bytes, not characters: 128 letters "é" take 256 bytes and are
    // refused.
    if (name.toUtf8().size() > 255) return {};
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == '/' || u == '\\' || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            return {};
    }
    return name;
}

QStringView baseNameView(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no extension: ".profile" stays whole, while "a.tar.gz" gives "a.tar".
    // The view points into name, which must outlive it.
    return dot > 0 ? QStringView(name).left(dot) : QStringView(name);
}

QString withoutExtension(const QString& name) { return baseNameView(name).toString(); }

QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

bool isReservedCalibrationName(const QString& name) {
    // Has no end anchor, so "devices_3.tsv.tmp" matches as well as "devices_3.tsv".
    static const QRegularExpression deviceTable(QStringLiteral("^devices_[0-9]+\\.tsv"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QString lower = name.toLower();
    if (name.startsWith('.')) return true;  // hidden, temporary and placeholder files
    if (lower == "calibrations.txt" || lower.startsWith("calibrations.txt.")) return true;
    if (lower == "mux" || lower == "autosavenames.dat" || lower == "tempcal.txt") return true;
    if (lower.startsWith("calibrationlog_")) return true;
    // The tables, and the temporary names their saves use.
    return deviceTable.match(name).hasMatch();
}

QString calibrationFolderName(const QString& name) {
    const QString bare = bareName(name);
    return bare.isEmpty() || isReservedCalibrationName(bare) ? QString() : bare;
}

}  // namespace FileNames
