#pragma once
// What every harness shares: a data folder of its own for the run, quiet logs, no network,
// and writing an input to a file.
#include <QByteArray>
#include <QString>

namespace fuzz {
// Sets the process up once (data folder, logs, connectivity) and returns the data folder.
QString dataFolder();
// Writes the bytes to that path (folders made); false when it cannot.
bool writeInput(const QString& path, const uint8_t* data, size_t size);
// Removes everything in the folder but the folder itself.
void emptyFolder(const QString& folder);
}  // namespace fuzz
