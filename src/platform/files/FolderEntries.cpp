#include "platform/files/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <QFile>
#include <QStringDecoder>

namespace platform {

namespace {

// Calls each(name, isFile) for every entry but "." and ".."; isFile is looked up only when asked
// for, and then only for a link or an entry of unknown kind.
template <class Each>
void readFolder(const QString& folder, bool kinds, Each each) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        bool file = e->d_type == DT_REG;
        if (kinds && !file && (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)) {
            struct stat st {};
            file = ::fstatat(::dirfd(dir), n, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        each(n, file);
    }
    ::closedir(dir);
}

}  // namespace

QStringList folderEntryNames(const QString& folder, FolderEntryKind kind) {
    QStringList names;
    const bool filesOnly = kind == FolderEntryKind::Files;
    readFolder(folder, filesOnly, [&](const char* n, bool file) {
        if (!filesOnly || file) names << QFile::decodeName(n);
    });
    return names;
}

FolderNames folderEntries(const QString& folder, FolderEntryKind kinds) {
    FolderNames names;
    // UTF-8 as QFile::decodeName reads a name, each name on its own (no state carried over).
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    readFolder(folder, kinds == FolderEntryKind::Files, [&](const char* n, bool file) {
        const size_t bytes = std::strlen(n);
        const size_t start = names.text_.size();
        if (std::all_of(n, n + bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            names.text_.append(n, n + bytes);
        } else {
            names.text_.resize(start + size_t(decode.requiredSpace(qsizetype(bytes))));
            QChar* end = decode.appendToBuffer(reinterpret_cast<QChar*>(names.text_.data() + start),
                                               QByteArrayView(n, qsizetype(bytes)));
            names.text_.resize(size_t(reinterpret_cast<char16_t*>(end) - names.text_.data()));
        }
        names.spans_.push_back({start, names.text_.size() - start, file});
    });
    return names;
}

namespace {

// The order of count names without regard to case (name(i) a view of the i-th), stable, each
// folded once; first, when given, is handed the first `shown` indexes before the rest are ordered.
template <class Name>
std::vector<qsizetype> orderIgnoringCase(qsizetype count, Name name, qsizetype shown,
                                         const std::function<void(const std::vector<qsizetype>&)>& first) {
    // Each name folded once, all into one buffer (a plain ASCII name by hand, which folds as it
    // lowers); the order is found on views of the folded names, equal ones kept in their listed
    // order.
    size_t total = 0;
    for (qsizetype i = 0; i < count; ++i) total += size_t(name(i).size());
    std::u16string folded;
    folded.reserve(total);
    std::vector<std::pair<size_t, size_t>> spans;
    spans.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView n = name(i);
        const size_t start = folded.size();
        const bool ascii = std::all_of(n.begin(), n.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            for (const QChar c : n) {
                const char16_t u = c.unicode();
                folded.push_back(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
            }
        } else {
            const QString f = n.toString().toCaseFolded();
            folded.append(reinterpret_cast<const char16_t*>(f.utf16()), size_t(f.size()));
        }
        spans.emplace_back(start, folded.size() - start);
    }
    struct Key {
        QStringView folded;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(spans.size());
    for (size_t i = 0; i < spans.size(); ++i)
        keys.push_back({QStringView(folded.data() + spans[i].first, qsizetype(spans[i].second)), qsizetype(i)});
    const auto before = [](const Key& a, const Key& b) {
        const int c = a.folded.compare(b.folded);
        return c < 0 || (c == 0 && a.index < b.index);
    };
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    size_t ordered = 0;
    if (first && shown > 0 && size_t(shown) < keys.size()) {
        ordered = size_t(shown);
        std::partial_sort(keys.begin(), keys.begin() + ptrdiff_t(ordered), keys.end(), before);
        for (size_t i = 0; i < ordered; ++i) order.push_back(keys[i].index);
        first(order);
    }
    std::sort(keys.begin() + ptrdiff_t(ordered), keys.end(), before);
    for (size_t i = ordered; i < keys.size(); ++i) order.push_back(keys[i].index);
    return order;
}

}  // namespace

void sortIgnoringCase(QStringList& names, qsizetype count, const std::function<void(QStringList)>& first) {
    std::function<void(const std::vector<qsizetype>&)> firstOrder;
    if (first)
        firstOrder = [&](const std::vector<qsizetype>& order) {
            QStringList firstNames;
            firstNames.reserve(qsizetype(order.size()));
            for (const qsizetype i : order) firstNames << names[i];
            first(std::move(firstNames));
        };
    const std::vector<qsizetype> order = orderIgnoringCase(
        names.size(), [&names](qsizetype i) { return QStringView(names[i]); }, count, firstOrder);
    // Each name moves once.
    QStringList sorted;
    sorted.reserve(names.size());
    for (const qsizetype i : order) sorted << std::move(names[i]);
    names = std::move(sorted);
}

QStringList sortedIgnoringCase(const FolderNames& names, const std::function<bool(QStringView)>& keep, qsizetype count,
                               const std::function<void(QStringList)>& first) {
    std::vector<size_t> kept;
    kept.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        if (!keep || keep(names.name(i))) kept.push_back(i);
    const auto name = [&](qsizetype i) { return names.name(kept[size_t(i)]); };
    std::function<void(const std::vector<qsizetype>&)> firstOrder;
    if (first)
        firstOrder = [&](const std::vector<qsizetype>& order) {
            QStringList firstNames;
            firstNames.reserve(qsizetype(order.size()));
            for (const qsizetype i : order) firstNames << name(i).toString();
            first(std::move(firstNames));
        };
    const std::vector<qsizetype> order = orderIgnoringCase(qsizetype(kept.size()), name, count, firstOrder);
    QStringList sorted;
    sorted.reserve(qsizetype(order.size()));
    for (const qsizetype i : order) sorted << name(i).toString();
    return sorted;
}

}  // namespace platform
