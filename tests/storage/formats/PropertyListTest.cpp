#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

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
