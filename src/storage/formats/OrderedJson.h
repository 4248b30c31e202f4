#pragma once
// A compact JSON writer that keeps members in the order they are added (Qt's JSON objects
// sort their keys, and the services we talk to list theirs in a fixed order) and writes numbers
// with std::to_chars, so no locale can turn a point into a comma. Strings are escaped as JSON
// requires and sent as raw UTF-8.
#include <cstdint>

#include <QByteArray>
#include <QString>

class OrderedJsonArray;

namespace OrderedJson {
// How an object writes its doubles.
enum class Numbers {
    Shortest,  // the shortest text that reads back as the same double: what stored files need
    Printf,    // printf's "%g" (six significant digits): what the logging service's bodies need
};
}  // namespace OrderedJson

class OrderedJsonObject {
public:
    explicit OrderedJsonObject(OrderedJson::Numbers numbers = OrderedJson::Numbers::Shortest) : numbers_(numbers) {}

    OrderedJsonObject& add(const char* key, const QString& value);
    OrderedJsonObject& add(const char* key, const char* value) { return add(key, QString::fromUtf8(value)); }
    OrderedJsonObject& add(const char* key, int64_t value);
    OrderedJsonObject& add(const char* key, int32_t value) { return add(key, int64_t(value)); }
    OrderedJsonObject& add(const char* key, double value);  // non-finite values are written as null
    OrderedJsonObject& add(const char* key, bool value);
    OrderedJsonObject& add(const char* key, const OrderedJsonObject& value);
    OrderedJsonObject& add(const char* key, const OrderedJsonArray& value);
    // A value already written as JSON.
    OrderedJsonObject& addRaw(const char* key, const QByteArray& json);
    // The object's text, "{...}".
    QByteArray toJson() const { return "{" + body_ + "}"; }

private:
    QByteArray body_;
    OrderedJson::Numbers numbers_;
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
// printf's "%g" in the C locale ("40.01", "1e+06", "123457").
QByteArray numberG(double value);
// printf's "%*.*f" in the C locale: `decimals` decimals, right-aligned with blanks in a field of
// `width` characters.
QByteArray fixed(double value, int decimals, int width);
}  // namespace OrderedJson
