#pragma once
// The file manager's creation and modification dates. Linux keeps no settable creation date,
// so it lives in the extended attribute "user.quorvex.creationDate" (milliseconds since
// 1970, UTC); without it the birth time, else the modification time, stands in.
#include <optional>

#include <QDateTime>
#include <QString>

namespace platform {

// Invalid when no item is at the path.
QDateTime creationDate(const QString& path);
// The same in milliseconds since 1970 (UTC), for a path in the file system's encoding.
std::optional<qint64> creationMSecs(const char* path);
bool setCreationDate(const QString& path, const QDateTime& date);
bool setModificationDate(const QString& path, const QDateTime& date);

}  // namespace platform
