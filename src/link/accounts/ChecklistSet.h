#pragma once
// A named, described list of checklist items, stored as an archive and copied by value (the
// items are copied with it).
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "storage/formats/OrderedJson.h"

class QJsonObject;

// One item of a checklist: its text and whether it is ticked.
struct ChecklistItem {
    QString text;
    bool checked = false;
    static constexpr const char* kClass = "ChecklistItem";
    OrderedJsonObject encode() const;
    static std::optional<ChecklistItem> decode(const QJsonObject& object);
    bool operator==(const ChecklistItem&) const = default;
};

class ChecklistSet {
public:
    static constexpr const char* kClass = "ChecklistSet";

    ChecklistSet() { checklistItems.reserve(50); }

    QString name;
    QString desc;
    std::vector<ChecklistItem> checklistItems;

    QByteArray encodeWithCoder() const;
    // None when the archive is not a checklist or a member has the wrong type.
    static std::optional<ChecklistSet> initWithCoder(const QByteArray& data);
    // copyWithZone:
    ChecklistSet copy() const { return *this; }

    bool operator==(const ChecklistSet&) const = default;
};
