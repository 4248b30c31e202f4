/*
 * Checks that a checklist set survives encoding and decoding, that a copy owns its items, and how
 * decoding treats an altered archive. A missing item list is tolerated with a log line, while a
 * mistyped item or a foreign format makes the decode return nothing.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

#include "link/accounts/ChecklistSet.h"
#include "platform/Log.h"

TEST(ChecklistSet, RoundTripCopyAndMissingItems) {
    ChecklistSet set;
    set.name = QString::fromUtf8("Hall \"B\"");
    set.desc = "Before the concert";
    set.checklistItems = {{"Calibrate", true}, {"Noise floor", false}};
    const QByteArray data = set.encodeWithCoder();
    const auto back = ChecklistSet::initWithCoder(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, set);

    ChecklistSet copy = set.copy();
    copy.checklistItems[0].checked = false;
    EXPECT_TRUE(set.checklistItems[0].checked);  // the copy has items of its own

    QJsonObject archive = QJsonDocument::fromJson(data).object();
    QJsonObject root = archive.value("root").toObject();
    root.remove("checklistItems");
    archive["root"] = root;
    platform::LogCapture log;
    const auto bare = ChecklistSet::initWithCoder(QJsonDocument(archive).toJson());
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->checklistItems.empty());
    EXPECT_TRUE(log.contains("no checklistItems list!"));

    // The number 5 stands where the item's text belongs. One mistyped field fails the whole
    // decode; the item is not dropped or converted.
    root["checklistItems"] = QJsonArray{QJsonObject{{"$class", "ChecklistItem"}, {"text", 5}, {"checked", true}}};
    archive["root"] = root;
    EXPECT_FALSE(ChecklistSet::initWithCoder(QJsonDocument(archive).toJson()));
    EXPECT_FALSE(ChecklistSet::initWithCoder("{\"format\":\"other\"}"));
}
