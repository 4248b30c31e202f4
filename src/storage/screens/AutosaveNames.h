#pragma once
// The saved base names of automatic file names, kept in "autosaveNames.dat" (UTF-8, one name a
// line) in the public calibration folder.
#include <QString>
#include <QStringList>

class AutosaveNames {
public:
    QStringList namesArray;

    // Documents/public/calibration/autosaveNames.dat
    static QString pathForNamesFile();
    // Splits at every carriage return and every line feed (each one separates).
    static QStringList splitNames(const QString& text);
    static QString joinNames(const QStringList& names) { return names.join('\n'); }
};
