/*
 * Compares the JSON writer's output byte for byte, because a parsed QJsonObject no longer shows
 * the order of its members, then parses it with Qt to prove that it is valid. The two writer tests
 * switch the whole process to a locale with a decimal comma while they write, and switch back
 * before they compare. The last test takes the number formatting alone, value by value.
 */
#include <clocale>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "storage/formats/OrderedJson.h"

// Members keep the order they were added in, strings are escaped as JSON requires and stay
// raw UTF-8, and numbers ignore the C locale's decimal comma.
TEST(OrderedJson, KeepsOrderEscapesAndWritesLocaleFreeNumbers) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, since the returned text belongs to the C library and the next setlocale may
    // overwrite it.
    const std::string saved = before ? before : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    OrderedJsonObject inner;
    inner.add("z", int64_t(-3)).add("a", true);
    OrderedJsonObject o;
    o.add("Name", QString::fromUtf8("Zoë \"Z\" Ng\\\n\x01")).add("b", 40.01).add("n", 10.004).add("inf", 1.0 / 0.0);
    o.add("inner", inner);
    OrderedJsonArray list;
    list.append(inner).append(QStringLiteral("x"));
    o.add("list", list);
    // Restored before the first assertion: a failing ASSERT returns at once and would leave the
    // locale to the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_EQ(o.toJson(),
              QByteArray("{\"Name\":\"Zo\xc3\xab \\\"Z\\\" Ng\\\\\\n\\u0001\",\"b\":40.01,\"n\":10.004,"
                         "\"inf\":null,\"inner\":{\"z\":-3,\"a\":true},\"list\":[{\"z\":-3,\"a\":true},\"x\"]}"));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(o.toJson(), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError);
    EXPECT_EQ(doc.object().value("Name").toString(), QString::fromUtf8("Zoë \"Z\" Ng\\\n\x01"));
    EXPECT_EQ(OrderedJson::number(150.0), "150");
    EXPECT_EQ(OrderedJson::number(-999.9), "-999.9");
}

// The logging service's bodies: the same writer with printf's "%g" numbers.
TEST(OrderedJson, PrintfNumbersKeepOrderEscapesAndIgnoreTheLocale) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before ? before : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // "%g" keeps six significant digits, so 123456.7 becomes 123457 and 2.0 becomes 2. The text
    // given to addRaw goes in unquoted and must be JSON already.
    const QByteArray json = OrderedJsonObject(OrderedJson::Numbers::Printf)
                                .add("zeta", QString::fromUtf8("Zoë \"Z\" \\ Ng\n"))
                                .add("alpha", -12)
                                .add("latDeg", 40.01)
                                .add("lngDeg", -105.1)
                                .add("highCal", 2.0)
                                .add("big", 123456.7)
                                .add("nan", std::nan(""))
                                .add("inj", R"(x","ListID":"1)")
                                .addRaw("raw", "[1,2]")
                                .toJson();
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(json, QByteArray(R"({"zeta":"Zo)") + "\xc3\xab" +
                        R"( \"Z\" \\ Ng\n","alpha":-12,"latDeg":40.01,"lngDeg":-105.1,"highCal":2,"big":123457,)"
                        R"("nan":null,"inj":"x\",\"ListID\":\"1","raw":[1,2]})");
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(o.value("inj").toString(), R"(x","ListID":"1)");
    // Nine members were added; an unescaped quote in "inj" would have made its ListID a tenth.
    EXPECT_EQ(o.size(), 9);
}

TEST(OrderedJson, PrintfForms) {
    struct Row {
        double v;
        const char* g;
    } rows[] = {{40.01, "40.01"}, {-105.1, "-105.1"},   {2, "2"},          {-999.9, "-999.9"}, {10.004f, "10.004"},
                {1e6, "1e+06"},   {123456.7, "123457"}, {0.0001, "0.0001"}};
    // 1e6 needs seven digits and so turns to the exponent form, while 0.0001 is the smallest power
    // of ten still written plainly. The float 10.004f is slightly off as a double, which six
    // digits hide.
    for (const Row& r : rows) EXPECT_EQ(OrderedJson::numberG(r.v), r.g) << r.v;
    // The arguments are the value, the decimals and the least width: 13 characters get 7 spaces in
    // front to make 20. A width that is too small, as in the next line, cuts nothing off.
    EXPECT_EQ(OrderedJson::fixed(1704164645.0, 2, 20), "       1704164645.00");
    EXPECT_EQ(OrderedJson::fixed(-1.005, 2, 3), "-1.00");
}
