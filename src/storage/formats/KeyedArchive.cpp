/*
 * Flattens a tree of QVariants into a table of objects that refer to each other by index, and
 * rebuilds the tree from such a table. archive runs an Encoder over the value, then wraps the
 * table and the root's reference in a map that PropertyList writes as binary. unarchive checks
 * that wrapping step by step and has a Decoder follow the references from the requested key.
 * Failure is an invalid QVariant handed up through the recursion, so one bad element rejects the
 * whole value instead of leaving a gap.
 */
#include "storage/formats/KeyedArchive.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <QVector>

#include "storage/formats/PropertyList.h"

namespace {

using Uid = PropertyList::Uid;

// The zero point for both directions: 2 January 2001, 00:00 UTC, is stored as 86400.0 and earlier
// dates are negative.
const QDateTime& referenceDate() {
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return epoch;
}

QVariant uid(quint64 v) { return QVariant::fromValue(Uid{v}); }
// Uid is a registered type of its own, so a plain integer in a file is not taken for a reference.
bool isUid(const QVariant& v) { return v.userType() == qMetaTypeId<Uid>(); }

// Children enter the table before their container. The list ["a"] gives $null at 0, "a" at 1, the
// class description at 2 and the list at 3, which is the root. Equal strings get separate entries;
// only class descriptions are shared.
class Encoder {
public:
    // Takes index 0, so no real value gets the reference that Decoder refuses as null.
    Encoder() { objects_.append(QString("$null")); }

    // Answers the reference of the encoded value, or an invalid value.
    QVariant encode(const QVariant& v, int depth) {
        // The root is at depth 0. Decoder applies the same limit, so nesting accepted here is not
        // refused on reading. The table itself is flat, which keeps the property list shallow
        // however deep the value is.
        if (depth > KeyedArchive::kMaxDepth) return {};
        switch (v.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QByteArray:
            // Stored bare, without a $class. Integer widths are not kept: an Int reads back as a
            // LongLong and a Float as a Double.
            return add(v);
        case QMetaType::QDateTime: {
            const double t = double(referenceDate().msecsTo(v.toDateTime())) / 1000.0;
            return add(QVariantMap{{"NS.time", t}, {"$class", classRef("NSDate", {"NSDate", "NSObject"})}});
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            QVariantList refs;
            for (const QVariant& item : v.toList()) {
                const QVariant r = encode(item, depth + 1);
                // Objects already added stay in the table, which does no harm because archive
                // drops the whole encoder when the root is invalid.
                if (!r.isValid()) return {};
                refs.append(r);
            }
            return add(QVariantMap{{"NS.objects", refs},
                                   {"$class", classRef("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"})}});
        }
        // Keys and values go into two parallel lists, where position i of one belongs to position
        // i of the other.
        case QMetaType::QVariantMap: {
            QVariantList keys;
            QVariantList values;
            const QVariantMap map = v.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                // Added directly, since a key is a plain string and cannot fail to encode.
                const QVariant k = add(it.key());
                const QVariant r = encode(it.value(), depth + 1);
                if (!r.isValid()) return {};
                keys.append(k);
                values.append(r);
            }
            return add(QVariantMap{{"NS.keys", keys},
                                   {"NS.objects", values},
                                   {"$class", classRef("NSMutableDictionary",
                                                       {"NSMutableDictionary", "NSDictionary", "NSObject"})}});
        }
        default:
            // An invalid QVariant ends here too, so an empty element inside a list or map makes
            // the whole archive fail.
            return {};
        }
    }

    QVariantList objects() const { return objects_; }

private:
    QVariant add(const QVariant& object) {
        objects_.append(object);
        return uid(quint64(objects_.size() - 1));
    }
    // The first call for a name adds its description and later calls reuse that index; chain is
    // looked at only the first time.
    QVariant classRef(const QString& name, const QStringList& chain) {
        if (auto it = classes_.find(name); it != classes_.end()) return uid(*it);
        const QVariant r = add(QVariantMap{{"$classname", name}, {"$classes", chain}});
        classes_.insert(name, r.value<Uid>().value);
        return r;
    }

    QVariantList objects_;
    QHash<QString, quint64> classes_;
};

// Keeps a reference to the caller's table, which must outlive the decoder.
class Decoder {
public:
    explicit Decoder(const QVariantList& objects) : objects_(objects), onPath_(objects.size(), false) {}

    QVariant decode(const QVariant& ref, int depth) {
        if (!isUid(ref) || depth > KeyedArchive::kMaxDepth) return {};
        const quint64 index = ref.value<Uid>().value;
        if (index == 0 || index >= quint64(objects_.size())) return {};  // $null or past the table
        // The flags mark only the objects between the root and this one. An object shared by two
        // parents is therefore decoded twice without complaint, while a list at index 5 that
        // contains reference 5 is refused.
        if (onPath_[qsizetype(index)]) return {};                        // a cycle
        onPath_[qsizetype(index)] = true;
        const QVariant result = decodeObject(objects_[qsizetype(index)], depth);
        onPath_[qsizetype(index)] = false;
        return result;
    }

private:
    // Kept apart from decode so that its many early returns still come back to the line that
    // clears the flag.
    QVariant decodeObject(const QVariant& object, int depth) {
        switch (object.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::QByteArray:
            // Int and Float are absent because PropertyList reads numbers back as LongLong or
            // Double.
            return object;
        case QMetaType::QVariantMap:
            break;
        default:
            return {};
        }
        const QVariantMap map = object.toMap();
        const QString name = className(map.value("$class"));
        // Sets become plain lists, so archiving the result again writes an NSMutableArray.
        if (name == "NSArray" || name == "NSMutableArray" || name == "NSSet" || name == "NSMutableSet") {
            const QVariant refs = map.value("NS.objects");
            if (refs.typeId() != QMetaType::QVariantList) return {};
            QVariantList out;
            for (const QVariant& r : refs.toList()) {
                const QVariant v = decode(r, depth + 1);
                if (!v.isValid()) return {};
                out.append(v);
            }
            return out;
        }
        if (name == "NSDictionary" || name == "NSMutableDictionary") {
            const QVariant keys = map.value("NS.keys");
            const QVariant refs = map.value("NS.objects");
            if (keys.typeId() != QMetaType::QVariantList || refs.typeId() != QMetaType::QVariantList) return {};
            const QVariantList k = keys.toList();
            const QVariantList o = refs.toList();
            // The loop below uses one index for both lists, so their lengths must agree first.
            if (k.size() != o.size()) return {};
            QVariantMap out;
            for (qsizetype i = 0; i < k.size(); ++i) {
                const QVariant key = decode(k[i], depth + 1);
                const QVariant value = decode(o[i], depth + 1);
                if (key.typeId() != QMetaType::QString || !value.isValid()) return {};
                // Of two equal keys the later one wins, since insert replaces the value.
                out.insert(key.toString(), value);
            }
            return out;
        }
        if (name == "NSDate") {
            const QVariant t = map.value("NS.time");
            if (t.typeId() != QMetaType::Double && t.typeId() != QMetaType::LongLong) return {};
            const double seconds = t.toDouble();
            // Written as a negated range so that NaN, which fails both comparisons, is refused as
            // well. The bound keeps the milliseconds below 1e14, well inside qint64.
            if (!(seconds > -1e11 && seconds < 1e11)) return {};
            return referenceDate().addMSecs(qint64(seconds * 1000.0));
        }
        if (name == "NSMutableString" || name == "NSString") {
            const QVariant s = map.value("NS.string");
            return s.typeId() == QMetaType::QString ? s : QVariant();
        }
        if (name == "NSMutableData" || name == "NSData") {
            const QVariant d = map.value("NS.data");
            return d.typeId() == QMetaType::QByteArray ? d : QVariant();
        }
        return {};
    }

    // The class name of a class reference; "" when it is not one.
    QString className(const QVariant& ref) const {
        if (!isUid(ref)) return {};
        const quint64 index = ref.value<Uid>().value;
        if (index == 0 || index >= quint64(objects_.size())) return {};
        const QVariant cls = objects_[qsizetype(index)];
        if (cls.typeId() != QMetaType::QVariantMap) return {};
        // Only the name decides; the $classes chain is not consulted.
        const QVariant name = cls.toMap().value("$classname");
        return name.typeId() == QMetaType::QString ? name.toString() : QString();
    }

    const QVariantList& objects_;
    QVector<bool> onPath_;
};

}  // namespace

QByteArray KeyedArchive::archive(const QString& key, const QVariant& value) {
    Encoder encoder;
    const QVariant root = encoder.encode(value, 0);
    if (!root.isValid()) return {};
    const QVariantMap archive{{"$archiver", QString("NSKeyedArchiver")},
                              {"$version", qlonglong(100000)},
                              {"$top", QVariantMap{{key, root}}},
                              {"$objects", encoder.objects()}};
    return PropertyList::toBinary(archive);
}

QVariant KeyedArchive::unarchive(const QByteArray& data, const QString& key) {
    // Tested before parsing, so an oversized archive costs no parsing work.
    if (data.isEmpty() || data.size() > kMaxArchiveBytes) return {};
    const QVariant plist = PropertyList::fromData(data);
    if (plist.typeId() != QMetaType::QVariantMap) return {};
    const QVariantMap archive = plist.toMap();
    if (archive.value("$archiver").toString() != "NSKeyedArchiver") return {};
    const QVariant objects = archive.value("$objects");
    const QVariant top = archive.value("$top");
    if (objects.typeId() != QMetaType::QVariantList || top.typeId() != QMetaType::QVariantMap) return {};
    const QVariantList table = objects.toList();
    Decoder decoder(table);
    // A missing key yields an invalid QVariant, which decode refuses because it is not a Uid.
    return decoder.decode(top.toMap().value(key), 0);
}
