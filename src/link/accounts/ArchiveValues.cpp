/*
 * Builds and checks the envelope around an archive's root object, and reads typed members out of
 * that root. A writer hands its root to wrap; a reader passes the text through unwrap first and
 * then takes members one by one. The read functions return false and leave the output untouched
 * when a member is absent or of another type, so the caller decides whether that is fatal.
 */
#include "link/accounts/ArchiveValues.h"

#include <cmath>

#include <QJsonDocument>

namespace ArchiveValues {

QByteArray wrap(const OrderedJsonObject& root) {
    OrderedJsonObject archive;
    archive.add("format", kFormat).add("version", int64_t(kVersion)).add("root", root);
    return archive.toJson();
}

std::optional<QJsonObject> unwrap(const QByteArray& data, const char* className) {
    if (data.isEmpty() || data.size() > kMaxArchiveBytes) return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject archive = doc.object();
    // The version is compared as a JSON value, so the text "1" does not pass for the number 1.
    if (archive.value("format").toString() != QLatin1String(kFormat) ||
        archive.value("version") != QJsonValue(kVersion) || !archive.value("root").isObject())
        return std::nullopt;
    const QJsonObject root = archive.value("root").toObject();
    if (root.value("$class").toString() != QLatin1String(className)) return std::nullopt;
    return root;
}

bool readString(const QJsonObject& o, const char* key, QString& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}

bool readInt32(const QJsonObject& o, const char* key, int32_t& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles. The range is tested before the cast because converting an
    // out-of-range double to int32_t is undefined: 3.0 reads as 3, while 3.5 and 2147483648 are
    // refused.
    if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return false;
    out = int32_t(d);
    return true;
}

bool readDouble(const QJsonObject& o, const char* key, double& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return false;
    out = v.toDouble();
    return true;
}

bool readBool(const QJsonObject& o, const char* key, bool& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) return false;
    out = v.toBool();
    return true;
}

}  // namespace ArchiveValues
