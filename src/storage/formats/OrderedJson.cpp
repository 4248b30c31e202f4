/*
 * Builds JSON as text, piece by piece. Object members pass through addRaw and array elements
 * through element, which place the commas, and toJson puts the brackets around the result. Nothing
 * is parsed or checked, so raw text must already be valid JSON. A nested object or array is copied
 * as text when added, so later changes to it do not reach its parent.
 */
#include "storage/formats/OrderedJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace OrderedJson {

QByteArray quoted(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char ch : utf8) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be escaped as
        // control characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

QByteArray number(double value) {
    // JSON has no spelling for infinity or NaN.
    if (!std::isfinite(value)) return "null";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QByteArray(buf, int(r.ptr - buf));
}

QByteArray numberG(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return QByteArray(buf, int(r.ptr - buf));
}

QByteArray fixed(double value, int decimals, int width) {
    // The largest double has 309 digits before the point, which leaves 89 decimals after sign and
    // point. If the text does not fit, the result is blanks only.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    QByteArray s(buf, r.ec == std::errc() ? int(r.ptr - buf) : 0);
    // fixed(3.14159, 2, 6) gives two blanks and "3.14"; text longer than width is not cut.
    if (s.size() < width) s.prepend(QByteArray(width - s.size(), ' '));
    return s;
}

}  // namespace OrderedJson

// Keys are not compared, so adding one twice writes it twice.
OrderedJsonObject& OrderedJsonObject::addRaw(const char* key, const QByteArray& json) {
    if (!body_.isEmpty()) body_ += ',';
    body_ += OrderedJson::quoted(QString::fromUtf8(key));
    body_ += ':';
    body_ += json;
    return *this;
}

OrderedJsonObject& OrderedJsonObject::add(const char* key, const QString& value) {
    return addRaw(key, OrderedJson::quoted(value));
}
OrderedJsonObject& OrderedJsonObject::add(const char* key, int64_t value) {
    // The longest int64_t takes 20 characters.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return addRaw(key, QByteArray(buf, int(r.ptr - buf)));
}
OrderedJsonObject& OrderedJsonObject::add(const char* key, double value) {
    return addRaw(key,
                  numbers_ == OrderedJson::Numbers::Printf ? OrderedJson::numberG(value) : OrderedJson::number(value));
}
OrderedJsonObject& OrderedJsonObject::add(const char* key, bool value) { return addRaw(key, value ? "true" : "false"); }
// The nested object's doubles keep the number style it was built with, not this object's.
OrderedJsonObject& OrderedJsonObject::add(const char* key, const OrderedJsonObject& value) {
    return addRaw(key, value.toJson());
}
OrderedJsonObject& OrderedJsonObject::add(const char* key, const OrderedJsonArray& value) {
    return addRaw(key, value.toJson());
}

OrderedJsonArray& OrderedJsonArray::element(const QByteArray& json) {
    if (!body_.isEmpty()) body_ += ',';
    body_ += json;
    return *this;
}
OrderedJsonArray& OrderedJsonArray::append(const OrderedJsonObject& value) { return element(value.toJson()); }
OrderedJsonArray& OrderedJsonArray::append(const QString& value) { return element(OrderedJson::quoted(value)); }
