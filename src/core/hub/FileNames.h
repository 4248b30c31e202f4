#pragma once
// File-name rules for names that come from outside (peers, accessories, downloads, typed text,
// files in shared folders).
#include <QString>

namespace FileNames {

// The name itself when it is a bare file name: not empty, no path separator, not "." or "..",
// no control characters, at most 255 UTF-8 bytes. Otherwise an empty string.
QString bareName(const QString& name);

}  // namespace FileNames
