/*
 * Checks the keyed archive codec three ways: by round trip, against a stored fixture, and on
 * archives put together by hand. The helpers build the archive as a plain map whose objects refer
 * to each other by their place in the object table; decode() writes that map as a binary property
 * list and unarchives it under the root key. A refusal shows as an invalid QVariant, which is
 * distinct from an empty list.
 */
#include <QFile>
#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "storage/formats/KeyedArchive.h"
#include "storage/formats/PropertyList.h"

namespace {

using Uid = PropertyList::Uid;
// The value is a position in "$objects". It travels as a Uid and not as a bare number, so that the
// property list can hold it as a reference.
QVariant uid(quint64 v) { return QVariant::fromValue(Uid{v}); }

// An archive in the form another device writes: root array under "iCloudTypeArray".
QVariantMap archiveOf(const QVariantList& objects, const QVariant& top) {
    // The order of objects matters: the first is number 0, for which the tests use "$null", so
    // uid(1) means the second entry.
    return {{"$archiver", "NSKeyedArchiver"},
            {"$version", qlonglong(100000)},
            {"$top", QVariantMap{{"iCloudTypeArray", top}}},
            {"$objects", objects}};
}
QVariantMap arrayClass() { return {{"$classname", "NSArray"}, {"$classes", QStringList{"NSArray", "NSObject"}}}; }

QVariant decode(const QVariantMap& archive) {
    return KeyedArchive::unarchive(PropertyList::toBinary(archive), "iCloudTypeArray");
}

TEST(KeyedArchive, RoundTripOfEveryValueKind) {
    const QDateTime date(QDate(2024, 3, 1), QTime(8, 30, 0, 250), QTimeZone::utc());
    // The byte array needs its explicit length, as the literal starts with a zero byte and would
    // otherwise count as empty.
    const QVariantList values{QString("Grüße"),
                              qlonglong(-7),
                              2.5,
                              true,
                              date,
                              QByteArray("\x00\xff", 2),
                              QVariantMap{{"k", QVariantList{QString(""), qlonglong(1)}}}};
    const QByteArray archive = KeyedArchive::archive("iCloudTypeArray", values);
    ASSERT_TRUE(archive.startsWith("bplist00"));
    EXPECT_EQ(KeyedArchive::unarchive(archive, "iCloudTypeArray").toList(), values);
    // An archive that is sound but lacks the key asked for gives an invalid value too.
    EXPECT_FALSE(KeyedArchive::unarchive(archive, "other").isValid());
}

TEST(KeyedArchive, PhoneFixtureDecodes) {
    QFile f(QUORVEX_TEST_FIXTURES "/phone-array.archive");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QVariantList v = KeyedArchive::unarchive(f.readAll(), "iCloudTypeArray").toList();
    ASSERT_EQ(v.size(), 4);
    EXPECT_EQ(v[0], "SPL Pro");
    EXPECT_EQ(v[1].toLongLong(), 42);
    EXPECT_EQ(v[2].toMap().value("name"), "Lobby");
    EXPECT_EQ(v[3].toDateTime(), QDateTime(QDate(2001, 1, 2), QTime(0, 0), QTimeZone::utc()));
}

TEST(KeyedArchive, HostileArchivesGiveNone) {
    // Object 1 is the array, 2 its element and 3 its class. This archive must decode, or the
    // refusals below could come from the helpers and not from the flaw of each case.
    const QVariantMap good = archiveOf({"$null", QVariantMap{{"NS.objects", QVariantList{uid(2)}}, {"$class", uid(3)}},
                                        "x", arrayClass()},
                                       uid(1));
    ASSERT_EQ(decode(good).toList(), QVariantList{"x"});

    struct Case {
        const char* what;
        QVariantMap archive;
    } cases[] = {
        {"a reference past the table",
         archiveOf({"$null", QVariantMap{{"NS.objects", QVariantList{uid(99)}}, {"$class", uid(2)}}, arrayClass()},
                   uid(1))},
        {"a top past the table", archiveOf({"$null"}, uid(7))},
        {"a cycle",
         archiveOf({"$null", QVariantMap{{"NS.objects", QVariantList{uid(1)}}, {"$class", uid(2)}}, arrayClass()},
                   uid(1))},
        {"a class not allowed", archiveOf({"$null", QVariantMap{{"NS.objects", QVariantList{}}, {"$class", uid(2)}},
                                           QVariantMap{{"$classname", "Evil"}, {"$classes", QStringList{"Evil"}}}},
                                          uid(1))},
        {"a class reference that is no class",
         archiveOf({"$null", QVariantMap{{"NS.objects", QVariantList{}}, {"$class", uid(0)}}}, uid(1))},
        {"the null object", archiveOf({"$null"}, uid(0))},
        {"objects that are no list",
         QVariantMap{{"$archiver", "NSKeyedArchiver"}, {"$top", QVariantMap{}}, {"$objects", "x"}}},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode(c.archive).isValid()) << c.what;

    // Nesting beyond the bound.
    QVariantList objects{"$null"};
    // Object i holds object i + 1, so object 100 points to the leaf at 101, and 102 is the class
    // they share. Every reference is valid, which leaves the depth as the reason to refuse.
    for (int i = 1; i <= 100; ++i)
        objects << QVariantMap{{"NS.objects", QVariantList{uid(quint64(i + 1))}}, {"$class", uid(102)}};
    objects << "leaf" << arrayClass();
    EXPECT_FALSE(decode(archiveOf(objects, uid(1))).isValid());

    EXPECT_FALSE(KeyedArchive::unarchive("not a property list", "iCloudTypeArray").isValid());
    // The signature is right and three meaningless bytes follow, 11 in all, so the refusal has to
    // come from behind the signature check.
    EXPECT_FALSE(KeyedArchive::unarchive(QByteArray("bplist00\xff\xff\xff", 11), "iCloudTypeArray").isValid());
}

}  // namespace
