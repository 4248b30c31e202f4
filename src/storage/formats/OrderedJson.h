#pragma once
// A compact JSON writer that keeps members in the order they are added (Qt's JSON objects
// sort their keys) and writes numbers with std::to_chars, so no locale can turn a point into a
// comma. Strings are escaped as JSON requires and sent as raw UTF-8.
#include <cstdint>

#include <QByteArray>
#include <QString>

class OrderedJsonArray;

class OrderedJsonObject {
public:
    OrderedJsonObject& add(const char* key, const QString& value);
    OrderedJsonObject& add(const char* key, const char* value) { return add(key, QString::fromUtf8(value)); }
    OrderedJsonObject& add(const char* key, int64_t value);
    OrderedJsonObject& add(const char* key, int32_t value) { return add(key, int64_t(value)); }
    OrderedJsonObject& add(const char* key, double value);  // non-finite values are written as null
    OrderedJsonObject& add(const char* key, bool value);
    OrderedJsonObject& add(const char* key, const OrderedJsonObject& value);
    OrderedJsonObject& add(const char* key, const OrderedJsonArray& value);
    // The object's text, "{...}".
    QByteArray toJson() const { return "{" + body_ + "}"; }

private:
    OrderedJsonObject& member(const char* key, const QByteArray& json);
    QByteArray body_;
};

class OrderedJsonArray {
public:
    OrderedJsonArray& append(const OrderedJsonObject& value);
    OrderedJsonArray& append(const QString& value);
    QByteArray toJson() const { return "[" + body_ + "]"; }
    bool isEmpty() const { return body_.isEmpty(); }

private:
    OrderedJsonArray& element(const QByteArray& json);
    QByteArray body_;
};

namespace OrderedJson {
// The JSON string literal for text, quotes included.
QByteArray quoted(const QString& text);
// The shortest text that reads back as the same double ("10.004", "150", "-999.9").
QByteArray number(double value);
}  // namespace OrderedJson
