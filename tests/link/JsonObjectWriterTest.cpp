// The ordered JSON writer: key order, escapes, UTF-8 lengths and locale-free numbers.
#include <clocale>
#include <cmath>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "link/JsonObjectWriter.h"

namespace {

// Builds one object through chained calls and compares it byte for byte, then parses it back; the
// second test pins the number formatting helpers alone.
TEST(JsonObjectWriter, OrderEscapesAndNumbers) {
    // In this locale printf writes 40.01 as 40,01, which would break the JSON.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const QByteArray json = JsonObjectWriter()
                                .text("zeta", QString::fromUtf8("Zoë \"Z\" \\ Ng\n"))
                                .integer("alpha", -12)
                                .number("latDeg", 40.01)
                                .number("lngDeg", -105.1)
                                .number("highCal", 2)
                                .number("nan", std::nan(""))
                                .text("inj", R"(x","ListID":"1)")
                                .toJson();
    // The locale is process-wide, so it is put back before later tests run.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(json, QByteArray(R"({"zeta":"Zo)") + "\xc3\xab" +
                        R"( \"Z\" \\ Ng\n","alpha":-12,"latDeg":40.01,"lngDeg":-105.1,"highCal":2,"nan":null,)"
                        R"("inj":"x\",\"ListID\":\"1"})");
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(o.value("inj").toString(), R"(x","ListID":"1)");
    // Unescaped quotes in "inj" would add ListID as an eighth key.
    EXPECT_EQ(o.size(), 7);
    EXPECT_EQ(JsonObjectWriter().text("c", QString(QChar(1))).toJson(), R"({"c":"\u0001"})");
}

TEST(JsonObjectWriter, PrintfForms) {
    // Six significant digits: 123456.7 rounds to 123457, and 1e6 needs an exponent.
    struct Row {
        double v;
        const char* g;
    } rows[] = {{40.01, "40.01"},  {-105.1, "-105.1"}, {2, "2"},         {-999.9, "-999.9"},
                {10.004f, "10.004"}, {1e6, "1e+06"},   {123456.7, "123457"}, {0.0001, "0.0001"}};
    for (const Row& r : rows) EXPECT_EQ(JsonObjectWriter::formatG(r.v), r.g) << r.v;
    // Thirteen characters, padded on the left with seven spaces to width 20.
    EXPECT_EQ(JsonObjectWriter::formatFixed(1704164645.0, 2, 20), "       1704164645.00");
    // The double nearest -1.005 is slightly smaller in magnitude, hence -1.00; width 3 is a
    // minimum and cuts nothing.
    EXPECT_EQ(JsonObjectWriter::formatFixed(-1.005, 2, 3), "-1.00");
}

}  // namespace
