#pragma once
// Typed reads of the remote-logging service's replies. A value of the wrong type gives the
// empty value; nothing here throws.
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace remotejson {

// A JSON number, or a text holding one, as int32; missing, other types and values out of the
// int32 range give 0 (the last with a log line).
int32_t integer(const QJsonObject& o, const char* key);
// A JSON number, or a text holding one, as double; otherwise 0.
double number(const QJsonObject& o, const char* key);
// A JSON string as it comes; missing, null or another type give an empty text.
QString text(const QJsonObject& o, const char* key);

// The reply as an array of objects, in order; none (logged) when it does not parse or has
// another shape.
std::optional<std::vector<QJsonObject>> arrayOfObjects(const QByteArray& reply);

}  // namespace remotejson
