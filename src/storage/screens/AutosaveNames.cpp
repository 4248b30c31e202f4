/*
 * Locates the list file and splits its text, keeping empty pieces: "a\r\nb" gives "a", "" and "b".
 */
#include "storage/screens/AutosaveNames.h"

#include <QRegularExpression>

#include "platform/files/DataFolder.h"

QString AutosaveNames::pathForNamesFile() { return platform::documentsDir() + "/public/calibration/autosaveNames.dat"; }

QStringList AutosaveNames::splitNames(const QString& text) {
    static const QRegularExpression kBreak(QStringLiteral("[\r\n]"));
    return text.split(kBreak);
}
