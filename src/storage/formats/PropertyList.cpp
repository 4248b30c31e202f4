#include "storage/formats/PropertyList.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <plist/plist.h>

#include "platform/files/AtomicFile.h"

namespace {

// Dates of a property list count seconds from 1 January 2001, UTC.
const QDateTime& referenceDate() {
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return epoch;
}

struct PlistFree {
    void operator()(plist_t p) const {
        if (p) plist_free(p);
    }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Nesting deeper than this is refused both ways (a hostile file cannot exhaust the stack).
constexpr int kMaxDepth = 64;

plist_t toNode(const QVariant& v, int depth) {
    if (depth > kMaxDepth) return nullptr;
    switch (v.typeId()) {
    case QMetaType::QString:
        return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
        return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
        return plist_new_uint(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = referenceDate().msecsTo(v.toDateTime());
        qint64 sec = ms / 1000;
        qint64 rest = ms % 1000;
        if (rest < 0) {
            rest += 1000;
            --sec;
        }
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max()) return nullptr;
        return plist_new_date(int32_t(sec), int32_t(rest * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : v.toList()) {
            plist_t node = toNode(item, depth + 1);
            if (!node) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            plist_t node = toNode(it.value(), depth + 1);
            if (!node) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
        }
        return dict;
    }
    default:
        if (v.canConvert<PropertyList::Uid>() && v.userType() == qMetaTypeId<PropertyList::Uid>())
            return plist_new_uid(v.value<PropertyList::Uid>().value);
        return nullptr;
    }
}

// A binary list's dates as stored, in the order fromNode meets them.
struct StoredDates {
    std::vector<double> seconds;
    size_t next = 0;
};

// The date's milliseconds from the reference date. libplist 2.2 hands a stored date back as its
// whole seconds truncated toward zero and the fraction's magnitude, so a date before 2001 needs
// the sign put back, and one within the second before it has lost the sign altogether: there the
// stored value, where a binary list gave it and it is this node's, is taken as it is. The
// fraction is rounded to the millisecond the writer stored, never past the whole second, which
// is what the XML form shows.
qint64 dateMSecs(plist_t node, StoredDates* stored) {
    int32_t sec = 0;
    int32_t usec = 0;
    plist_get_date_val(node, &sec, &usec);
    bool negative = sec < 0;
    double fraction = usec / 1e6;
    if (stored && stored->next < stored->seconds.size()) {
        const double s = stored->seconds[stored->next++];
        const double whole = std::trunc(s);
        if (std::isfinite(s) && whole == double(sec) &&
            std::llabs(std::llround(std::fabs(s - whole) * 1e6) - usec) <= 1) {
            negative = s < 0;
            fraction = std::fabs(s - whole);
        }
    }
    const qint64 ms = std::min<qint64>(999, std::llround(fraction * 1000));
    return qint64(sec) * 1000 + (negative ? -ms : ms);
}

QVariant fromNode(plist_t node, int depth, bool* ok, StoredDates* dates) {
    if (!node || depth > kMaxDepth) {
        *ok = false;
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Signed unless the value only fits unsigned; negative numbers are stored as their
        // two's complement.
        return qlonglong(static_cast<int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING: {
        // Taken with its length: libplist's copying getter aborts on a string that holds NUL.
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        if (!s || length > uint64_t(std::numeric_limits<qsizetype>::max()) || std::memchr(s, 0, size_t(length))) {
            *ok = false;
            return {};
        }
        return QString::fromUtf8(s, qsizetype(length));
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &d, &length);
        const QByteArray bytes(d ? d : "", qsizetype(length));
        free(d);
        return bytes;
    }
    case PLIST_DATE:
        return referenceDate().addMSecs(dateMSecs(node, dates));
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return QVariant::fromValue(PropertyList::Uid{u});
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n && *ok; ++i)
            list.append(fromNode(plist_array_get_item(node, i), depth + 1, ok, dates));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            // The key getter aborts on a key holding NUL; fromData refused those before parsing.
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key) break;
            const QString k = QString::fromUtf8(key);
            free(key);
            if (!value) break;
            map.insert(k, fromNode(value, depth + 1, ok, dates));
            if (!*ok) break;
        }
        free(it);
        return map;
    }
    default:
        *ok = false;
        return {};
    }
}

uint64_t bigEndian(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// The object table of a binary list: its trailer read and checked, each object's offset.
struct BinaryTable {
    static constexpr uint64_t kHeader = 8, kTrailer = 32;
    const uint8_t* d = nullptr;
    int offsetSize = 0, refSize = 0;
    uint64_t objects = 0, top = 0, table = 0;

    bool read(const QByteArray& data) {
        d = reinterpret_cast<const uint8_t*>(data.constData());
        const uint64_t size = uint64_t(data.size());
        if (size < kHeader + kTrailer) return false;
        const uint8_t* trailer = d + size - kTrailer;
        offsetSize = trailer[6];
        refSize = trailer[7];
        objects = bigEndian(trailer + 8, 8);
        top = bigEndian(trailer + 16, 8);
        table = bigEndian(trailer + 24, 8);
        const uint64_t end = size - kTrailer;
        return offsetSize >= 1 && offsetSize <= 8 && table >= kHeader && table <= end &&
               objects <= (end - table) / uint64_t(offsetSize);
    }
    // Where object i starts, or 0 where that lies outside the objects.
    uint64_t offset(uint64_t i) const {
        if (i >= objects) return 0;
        const uint64_t at = bigEndian(d + table + i * uint64_t(offsetSize), offsetSize);
        return at >= kHeader && at < table ? at : 0;
    }
    // The count of the object at `at` and where its contents start; false where they do not fit.
    bool count(uint64_t at, uint64_t* n, uint64_t* p) const {
        *n = d[at] & 0x0F;
        *p = at + 1;
        if (*n != 0x0F) return true;
        if (*p >= table || (d[*p] >> 4) != 1 || (d[*p] & 0x0F) > 3) return false;
        const int bytes = 1 << (d[*p] & 0x0F);
        if (*p + 1 + uint64_t(bytes) > table) return false;
        *n = bigEndian(d + *p + 1, bytes);
        *p += 1 + uint64_t(bytes);
        return true;
    }
};

// Collects the dates below object i in the order fromNode walks the tree libplist builds from
// the same bytes: arrays in order, dictionaries' values in order.
// A list whose objects are shared many times over is walked only so far; its dates past that are
// read as libplist gives them.
void collectDates(const BinaryTable& t, uint64_t i, int depth, std::vector<double>* out, int* budget) {
    const uint64_t at = t.offset(i);
    if (!at || depth > kMaxDepth || --*budget < 0) return;
    const int kind = t.d[at] >> 4;
    if (t.d[at] == 0x33) {
        if (at + 9 > t.table) return;
        const uint64_t bits = bigEndian(t.d + at + 1, 8);
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        out->push_back(seconds);
        return;
    }
    if (kind != 0xA && kind != 0xD) return;
    uint64_t n = 0, p = 0;
    if (t.refSize < 1 || t.refSize > 8 || !t.count(at, &n, &p)) return;
    const uint64_t refs = kind == 0xD ? 2 * n : n;
    if (refs > (t.table - p) / uint64_t(t.refSize)) return;
    const uint64_t first = kind == 0xD ? n : 0;  // a dictionary's keys come before its values
    for (uint64_t k = first; k < refs; ++k)
        collectDates(t, bigEndian(t.d + p + k * uint64_t(t.refSize), t.refSize), depth + 1, out, budget);
}

// Whether every string object of a binary list (ASCII and UTF-16) is whole inside the file and
// free of NUL. libplist keeps such a string with its full length, and its getters abort on it
// (a key can only be read with one of them), so these lists are refused before they are parsed.
bool binaryStringsFreeOfNul(const QByteArray& data) {
    BinaryTable t;
    if (!t.read(data)) return false;
    const uint8_t* d = t.d;
    const uint64_t table = t.table;
    for (uint64_t i = 0; i < t.objects; ++i) {
        const uint64_t at = t.offset(i);
        if (!at) return false;
        const int kind = d[at] >> 4;
        if (kind != 5 && kind != 6) continue;
        uint64_t count = 0, p = 0;
        if (!t.count(at, &count, &p)) return false;
        const uint64_t unit = kind == 5 ? 1 : 2;
        if (count > (table - p) / unit) return false;
        for (uint64_t k = 0; k < count; ++k) {
            const uint8_t* c = d + p + k * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return false;
        }
    }
    return true;
}

// value through one of the library's writers; the writer's buffer is freed with its release.
template <typename Write, typename Release>
QByteArray written(const QVariant& value, Write write, Release release) {
    PlistPtr node(toNode(value, 0));
    if (!node) return {};
    char* bytes = nullptr;
    uint32_t length = 0;
    write(node.get(), &bytes, &length);
    const QByteArray out(bytes ? bytes : "", qsizetype(length));
    if (bytes) release(bytes);
    return out;
}

}  // namespace

QByteArray PropertyList::toXml(const QVariant& value) { return written(value, plist_to_xml, plist_to_xml_free); }

QByteArray PropertyList::toBinary(const QVariant& value) { return written(value, plist_to_bin, plist_to_bin_free); }

QVariant PropertyList::fromData(const QByteArray& data) {
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max()) return {};
    plist_t raw = nullptr;
    StoredDates dates;
    const bool binary = plist_is_binary(data.constData(), uint32_t(data.size()));
    if (binary) {
        if (!binaryStringsFreeOfNul(data)) return {};
        plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
        BinaryTable t;
        int budget = 1 << 20;
        if (raw && t.read(data)) collectDates(t, t.top, 0, &dates.seconds, &budget);
        if (budget < 0) dates.seconds.clear();
    } else if (data.trimmed().startsWith("<?xml") || data.trimmed().startsWith("<plist")) {
        // NUL is no XML character; a raw one would reach the getters inside a string or key.
        if (data.contains('\0')) return {};
        plist_from_xml(data.constData(), uint32_t(data.size()), &raw);
    }
    PlistPtr node(raw);
    if (!node) return {};
    bool ok = true;
    QVariant value = fromNode(node.get(), 0, &ok, binary ? &dates : nullptr);
    return ok ? value : QVariant();
}

QVariant PropertyList::readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return fromData(f.readAll());
}

bool PropertyList::writeXmlFile(const QVariant& value, const QString& path, QString* error) {
    const QByteArray xml = toXml(value);
    if (xml.isEmpty()) {
        if (error) *error = QStringLiteral("the values cannot be stored in a property list");
        return false;
    }
    return platform::AtomicFile::writeWhole(path, xml, error);
}
