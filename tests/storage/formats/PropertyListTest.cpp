#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "storage/documents/ArrayFileDoc.h"
#include "storage/formats/KeyedArchive.h"
#include "storage/formats/PropertyList.h"

TEST(PropertyList, DatesCountFromTwoThousandOne) {
    const QDateTime date(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc());
    const QByteArray xml = PropertyList::toXml(QVariantList{date, qlonglong(-1)});
    EXPECT_TRUE(xml.contains("<date>2001-01-01T00:01:00Z</date>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<integer>-1</integer>")) << xml.toStdString();
    const QVariantList back = PropertyList::fromData(PropertyList::toBinary(QVariantList{date})).toList();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].toDateTime(), date);
}

TEST(PropertyList, WhatCannotBeCarriedGivesNothing) {
    EXPECT_TRUE(PropertyList::toXml(QVariantList{QVariant()}).isEmpty());
    EXPECT_FALSE(PropertyList::fromData("").isValid());
    EXPECT_FALSE(PropertyList::fromData("plain text").isValid());
    EXPECT_FALSE(PropertyList::fromData("<?xml version=\"1.0\"?><plist><array><string>x</array>").isValid());
}

// Lists made by Python's plistlib (tests/fuzz/fixtures/propertyList): a string or key holding
// NUL once aborted the program inside libplist; now such a file is unreadable, and its twin
// without the NUL still reads.
static QByteArray corpusFile(const QString& name) {
    QFile f(QDir::cleanPath(QUORVEX_TEST_FIXTURES "/../../fuzz/fixtures/propertyList/" + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

TEST(PropertyList, AStringOrKeyHoldingNulIsRefusedAndItsTwinReads) {
    for (const char* refused : {"header-utf16-nul.bplist", "header-ascii-nul.bplist", "key-utf16-nul.bplist",
                                "xml-raw-nul.plist", "xml-key-raw-nul.plist", "truncated.bplist"})
        EXPECT_FALSE(PropertyList::fromData(corpusFile(refused)).isValid()) << refused;
    EXPECT_FALSE(KeyedArchive::unarchive(corpusFile("archive-utf16-nul.archive"), ArrayFileDoc::kArrayKey).isValid());
    EXPECT_EQ(KeyedArchive::unarchive(corpusFile("archive-valid.archive"), ArrayFileDoc::kArrayKey),
              QVariantList{QString::fromUtf8("Hall\u00e9")});
    const QVariantMap nested = PropertyList::fromData(corpusFile("nested.bplist")).toMap();
    EXPECT_EQ(nested.value("d").toByteArray(), "bytes");
    EXPECT_EQ(nested.value("a").toList().value(0).toMap().value("b").toList().value(3).toString(),
              QString::fromUtf8("x\u20ac"));
}
