/*
 * Builds the object text piece by piece in body_: each adding method writes the key through key(),
 * then its value, and returns the writer for chaining. The closing brace is added only to the copy
 * handed out, so members can still be added afterwards. Duplicate keys are not detected.
 */
#include "link/JsonObjectWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

QByteArray JsonObjectWriter::quote(const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

QByteArray JsonObjectWriter::formatG(double value) {
    char buf[64];
    // Six significant digits: 40.01 stays 40.01, and 1234567 becomes 1.23457e+06.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return QByteArray(buf, int(r.ptr - buf));
}

QByteArray JsonObjectWriter::formatFixed(double value, int decimals, int width) {
    // The largest double has 309 digits before the point, so the buffer leaves room for many
    // decimals. If it still overflows, the result is only blanks.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    QByteArray s(buf, r.ec == std::errc() ? int(r.ptr - buf) : 0);
    if (s.size() < width) s.prepend(QByteArray(width - s.size(), ' '));
    return s;
}

void JsonObjectWriter::key(std::string_view k) {
    // body_ starts as "{", so a longer text means a member is already there and needs a comma.
    if (body_.size() > 1) body_ += ',';
    body_ += quote(QString::fromUtf8(k.data(), qsizetype(k.size())));
    body_ += ':';
}

JsonObjectWriter& JsonObjectWriter::text(std::string_view k, const QString& value) {
    key(k);
    body_ += quote(value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::integer(std::string_view k, long long value) {
    key(k);
    body_ += QByteArray::number(value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::number(std::string_view k, double value) {
    key(k);
    // JSON has no notation for infinity or NaN.
    body_ += std::isfinite(value) ? formatG(value) : QByteArray("null");
    return *this;
}

JsonObjectWriter& JsonObjectWriter::raw(std::string_view k, const QByteArray& json) {
    key(k);
    body_ += json;
    return *this;
}
