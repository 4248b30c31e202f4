/*
 * Turns a checklist into archive text and back. Encoding nests each item's object in an array
 * inside the root and wraps the root in the envelope; decoding undoes this and checks every member
 * on the way. Items carry a class name of their own, checked apart from the root's.
 */
#include "link/accounts/ChecklistSet.h"

#include <QJsonArray>
#include <QJsonObject>

#include "link/accounts/ArchiveValues.h"
#include "platform/Log.h"

OrderedJsonObject ChecklistItem::encode() const {
    OrderedJsonObject o;
    o.add("$class", kClass).add("text", text).add("checked", checked);
    return o;
}

std::optional<ChecklistItem> ChecklistItem::decode(const QJsonObject& o) {
    ChecklistItem item;
    if (o.value("$class").toString() != QLatin1String(kClass) || !ArchiveValues::readString(o, "text", item.text) ||
        !ArchiveValues::readBool(o, "checked", item.checked))
        return std::nullopt;
    return item;
}

QByteArray ChecklistSet::encodeWithCoder() const {
    OrderedJsonArray items;
    for (const ChecklistItem& item : checklistItems) items.append(item.encode());
    OrderedJsonObject root;
    root.add("$class", kClass).add("name", name).add("desc", desc).add("checklistItems", items);
    return ArchiveValues::wrap(root);
}

std::optional<ChecklistSet> ChecklistSet::initWithCoder(const QByteArray& data) {
    const auto root = ArchiveValues::unwrap(data, kClass);
    if (!root) return std::nullopt;
    ChecklistSet set;
    // Both texts must be present, though they may be empty.
    if (!ArchiveValues::readString(*root, "name", set.name) || !ArchiveValues::readString(*root, "desc", set.desc))
        return std::nullopt;
    const QJsonValue list = root->value("checklistItems");
    // A missing or null list is accepted as a checklist without items, whereas a list of another
    // type is refused below.
    if (list.isUndefined() || list.isNull()) {
        platform::logf("no checklistItems list!");
        set.checklistItems.clear();
        return set;
    }
    if (!list.isArray()) return std::nullopt;
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isObject()) return std::nullopt;
        auto item = ChecklistItem::decode(v.toObject());
        // One bad item rejects the whole archive, so a caller never receives a shortened list.
        if (!item) return std::nullopt;
        set.checklistItems.push_back(*item);
    }
    return set;
}
