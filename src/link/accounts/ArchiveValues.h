#pragma once
// Typed reads of archive members and the versioned envelope of the program's own archives:
// {"format":"quorvex-keyed-archive","version":1,"root":{"$class":...}}. A member of the wrong
// type is refused, never converted.
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "storage/formats/OrderedJson.h"

namespace ArchiveValues {

constexpr const char* kFormat = "quorvex-keyed-archive";
constexpr int kVersion = 1;
constexpr qsizetype kMaxArchiveBytes = 4 * 1024 * 1024;

// The archive text around root.
QByteArray wrap(const OrderedJsonObject& root);
// The root object of an archive of that class; nothing for anything else.
std::optional<QJsonObject> unwrap(const QByteArray& data, const char* className);

bool readString(const QJsonObject& o, const char* key, QString& out);
bool readInt32(const QJsonObject& o, const char* key, int32_t& out);  // whole numbers in range only
bool readDouble(const QJsonObject& o, const char* key, double& out);  // finite only
bool readBool(const QJsonObject& o, const char* key, bool& out);

}  // namespace ArchiveValues
