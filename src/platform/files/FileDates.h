#pragma once
// The file manager's creation and modification dates. Linux keeps no settable creation date,
// so it lives in the extended attribute "user.quorvex.creationDate" (milliseconds since
// 1970, UTC); without it the birth time, else the modification time, stands in.
#include <QDateTime>
#include <QString>

namespace platform {

// Invalid when no item is at the path.
QDateTime creationDate(const QString& path);
bool setCreationDate(const QString& path, const QDateTime& date);
bool setModificationDate(const QString& path, const QDateTime& date);

}  // namespace platform
