#include <clocale>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "storage/formats/OrderedJson.h"

// Members keep the order they were added in, strings are escaped as JSON requires and stay
// raw UTF-8, and numbers ignore the C locale's decimal comma.
TEST(OrderedJson, KeepsOrderEscapesAndWritesLocaleFreeNumbers) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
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
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_EQ(o.toJson(), QByteArray("{\"Name\":\"Zo\xc3\xab \\\"Z\\\" Ng\\\\\\n\\u0001\",\"b\":40.01,\"n\":10.004,"
                                     "\"inf\":null,\"inner\":{\"z\":-3,\"a\":true},\"list\":[{\"z\":-3,\"a\":true},\"x\"]}"));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(o.toJson(), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError);
    EXPECT_EQ(doc.object().value("Name").toString(), QString::fromUtf8("Zoë \"Z\" Ng\\\n\x01"));
    EXPECT_EQ(OrderedJson::number(150.0), "150");
    EXPECT_EQ(OrderedJson::number(-999.9), "-999.9");
}
