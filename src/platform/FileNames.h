#pragma once
// File-name rules for names that come from outside (peers, accessories, downloads, typed text,
// files in shared folders).
#include <QString>
#include <QStringView>

namespace FileNames {

// The name itself when it is a bare file name: not empty, no path separator, not "." or "..",
// no control characters, at most 255 UTF-8 bytes. Otherwise an empty string.
QString bareName(const QString& name);

// Names in the calibration folder that hold the program's own files (the calibration archive
// and its copies, the device tables, the working and log files, hidden and temporary files):
// no download, import or peer's name may become one of them. Case is ignored.
bool isReservedCalibrationName(const QString& name);

// bareName, and not reserved: the name a file from outside may take in the calibration
// folder. Otherwise an empty string.
QString calibrationFolderName(const QString& name);

// A file name less its last extension; a name whose only dot leads it ("..hdr", ".profile")
// has none.
QStringView baseNameView(const QString& name);
QString withoutExtension(const QString& name);
// The last extension without its dot; empty when there is none.
QString extensionOf(const QString& name);

}  // namespace FileNames
