#pragma once
// A JSON object written with its keys in the order they are added (QJsonObject sorts them,
// and the services we talk to list their keys in a fixed order). Numbers are written without
// the locale: under de_DE printf's "%g" would give "40,01".
#include <string_view>

#include <QByteArray>
#include <QString>

class JsonObjectWriter {
public:
    JsonObjectWriter& text(std::string_view key, const QString& value);
    JsonObjectWriter& integer(std::string_view key, long long value);
    // "%g" form: six significant digits, no trailing zeros; a value that is not finite is null.
    JsonObjectWriter& number(std::string_view key, double value);
    // A value already written as JSON (an array of objects, say).
    JsonObjectWriter& raw(std::string_view key, const QByteArray& json);

    // The object as UTF-8: "{...}".
    QByteArray toJson() const { return body_ + '}'; }

    // A JSON string with the standard escapes; other characters stay raw UTF-8.
    static QByteArray quote(const QString& value);
    // The "%g" conversion of printf in the C locale.
    static QByteArray formatG(double value);
    // The "%*.*f" conversion in the C locale: `decimals` decimals, right-aligned with blanks in
    // a field of `width` characters.
    static QByteArray formatFixed(double value, int decimals, int width);

private:
    void key(std::string_view k);
    QByteArray body_ = "{";
};
