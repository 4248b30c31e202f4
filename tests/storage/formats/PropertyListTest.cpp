/*
 * Sends values through the property list writer, as binary or XML, and back through fromData,
 * which reads both forms. Dates get the closest look, since they are stored as seconds from 2001
 * and turn negative before it. Damaged or foreign files come from a fixture folder through
 * corpusFile(). A failed write shows as empty bytes and a failed read as an invalid QVariant.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "storage/documents/ArrayFileDoc.h"
#include "storage/formats/KeyedArchive.h"
#include "storage/formats/PropertyList.h"

TEST(PropertyList, DatesCountFromTwoThousandOne) {
    // One minute past the reference date, so a count from 1970 would show as a date some 31 years
    // off.
    const QDateTime date(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc());
    const QByteArray xml = PropertyList::toXml(QVariantList{date, qlonglong(-1)});
    EXPECT_TRUE(xml.contains("<date>2001-01-01T00:01:00Z</date>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<integer>-1</integer>")) << xml.toStdString();
    const QVariantList back = PropertyList::fromData(PropertyList::toBinary(QVariantList{date})).toList();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].toDateTime(), date);
}

// A date keeps its millisecond through any number of binary saves, before 2001 as after it (the
// library hands such a date back truncated toward zero); the XML form holds whole seconds, and
// saving it again changes nothing.
TEST(PropertyList, DatesAroundTwoThousandOneKeepTheirMillisecond) {
    const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // The offsets sit on both sides of the epoch, with and without a fraction: -1500 is one and a
    // half seconds before it, -86399999 one millisecond short of a full day, and -31536000000
    // exactly 365 days.
    for (qint64 ms : {qint64(-500), qint64(-1), qint64(-999), qint64(-1500), qint64(-1000250), qint64(-86399999),
                      qint64(1), qint64(10001), qint64(999), qint64(-31536000000)}) {
        SCOPED_TRACE(ms);
        const QDateTime date = epoch.addMSecs(ms);
        QVariant value = QVariantList{date};
        // Three saves in a row, so that an error of one millisecond per save would add up and not
        // pass as rounding.
        for (int save = 0; save < 3; ++save) value = PropertyList::fromData(PropertyList::toBinary(value));
        ASSERT_EQ(value.toList().size(), 1);
        EXPECT_EQ(value.toList()[0].toDateTime().toString(Qt::ISODateWithMs), date.toString(Qt::ISODateWithMs));
        const QByteArray xml = PropertyList::toXml(QVariantList{date});
        // Compared with the first XML and not with the date, whose milliseconds that XML has
        // already dropped.
        EXPECT_EQ(PropertyList::toXml(PropertyList::fromData(xml)), xml);
    }
}

// Declared ahead because the next test needs it before its definition.
static QByteArray corpusFile(const QString& name);

// The same dates as Python's plistlib stores them (tests/fuzz/fixtures/propertyList).
TEST(PropertyList, AnotherWritersDatesBeforeTwoThousandOneRead) {
    const QVariantMap read = PropertyList::fromData(corpusFile("dates-around-2001.bplist")).toMap();
    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
    };
    const QVariantList a = read.value("a").toList();
    ASSERT_EQ(a.size(), 2);
    // These two lie 0.5 and 1.25 seconds before the epoch, so both are negative fractions.
    EXPECT_EQ(a[0].toDateTime(), utc(2000, 12, 31, 23, 59, 59, 500));
    EXPECT_EQ(a[1].toDateTime(), utc(2000, 12, 31, 23, 59, 58, 750));
    EXPECT_EQ(read.value("b").toDateTime(), utc(2001, 1, 1, 0, 0, 0, 1));
    EXPECT_EQ(read.value("c").toDateTime(), utc(1999, 6, 1, 12, 0, 0, 999));
}

TEST(PropertyList, WhatCannotBeCarriedGivesNothing) {
    // An invalid QVariant has no property list form; it makes the whole output empty and is not
    // left out of the list.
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
    // Checked here because a missing file would give empty bytes, which fromData refuses as well,
    // and the tests of refusal would then pass without their fixture. It is an EXPECT since an
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

TEST(PropertyList, AStringOrKeyHoldingNulIsRefusedAndItsTwinReads) {
    for (const char* refused : {"header-utf16-nul.bplist", "header-ascii-nul.bplist", "key-utf16-nul.bplist",
                                "xml-raw-nul.plist", "xml-key-raw-nul.plist", "truncated.bplist"})
        EXPECT_FALSE(PropertyList::fromData(corpusFile(refused)).isValid()) << refused;
    // An archive is itself a property list, so the same refusal has to reach the caller of
    // unarchive.
    EXPECT_FALSE(KeyedArchive::unarchive(corpusFile("archive-utf16-nul.archive"), ArrayFileDoc::kArrayKey).isValid());
    EXPECT_EQ(KeyedArchive::unarchive(corpusFile("archive-valid.archive"), ArrayFileDoc::kArrayKey),
              QVariantList{QString::fromUtf8("Hall\u00e9")});
    const QVariantMap nested = PropertyList::fromData(corpusFile("nested.bplist")).toMap();
    EXPECT_EQ(nested.value("d").toByteArray(), "bytes");
    // value() gives an invalid QVariant for an index past the end, so a missing level fails the
    // comparison and does not crash the test.
    EXPECT_EQ(nested.value("a").toList().value(0).toMap().value("b").toList().value(3).toString(),
              QString::fromUtf8("x\u20ac"));
}
