/*
 * Turns reply bytes into typed values. Single fields are read leniently: both number readers share
 * one conversion that also takes numeric text, and each then applies its own range rule. A whole
 * reply is read strictly and comes back complete or not at all.
 */
#include "link/remotelog/RemoteJson.h"

#include <cmath>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include "platform/Log.h"

namespace remotejson {
namespace {

// Text that does not parse gives none rather than 0, which leaves the choice of a fallback to the
// callers.
std::optional<double> numeric(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

}  // namespace

int32_t integer(const QJsonObject& o, const char* key) {
    const auto d = numeric(o.value(QLatin1String(key)));
    if (!d) return 0;
    const double t = std::trunc(*d);
    // The test precedes the cast because converting an out-of-range double to int32_t is
    // undefined. A nan would pass both comparisons, so isfinite has to catch it.
    if (!std::isfinite(t) || t < double(std::numeric_limits<int32_t>::min()) ||
        t > double(std::numeric_limits<int32_t>::max())) {
        platform::logf("%s out of range: %g", key, *d);
        return 0;
    }
    return int32_t(t);
}

double number(const QJsonObject& o, const char* key) {
    const auto d = numeric(o.value(QLatin1String(key)));
    return d && std::isfinite(*d) ? *d : 0.0;
}

QString text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

std::optional<std::vector<QJsonObject>> arrayOfObjects(const QByteArray& reply) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError) {
        platform::logf("jsonParsingError is %s", qPrintable(error.errorString()));
        return std::nullopt;
    }
    if (!doc.isArray()) {
        platform::logf("jsonParsingError is %s", "reply is not an array");
        return std::nullopt;
    }
    std::vector<QJsonObject> out;
    for (const QJsonValue& v : doc.array()) {
        // One wrong element refuses the whole reply, so a shortened list is never returned.
        if (!v.isObject()) {
            platform::logf("jsonParsingError is %s", "array element is not an object");
            return std::nullopt;
        }
        out.push_back(v.toObject());
    }
    return out;
}

}  // namespace remotejson
