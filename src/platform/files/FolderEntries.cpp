#include "platform/files/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <QFile>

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

std::vector<FolderEntry> folderEntries(const QString& folder) {
    std::vector<FolderEntry> entries;
    readFolder(folder, true, [&](const char* n, bool file) { entries.push_back({QFile::decodeName(n), file}); });
    return entries;
}

void sortIgnoringCase(QStringList& names, qsizetype count, const std::function<void(QStringList)>& first) {
    // Each name folded once, all into one buffer (a plain ASCII name by hand, which folds as it
    // lowers); the order is found on views of the folded names, equal ones kept in their listed
    // order, then each name moves once.
    qsizetype total = 0;
    for (const QString& n : std::as_const(names)) total += n.size();
    std::u16string folded;
    folded.reserve(size_t(total));
    std::vector<std::pair<size_t, size_t>> spans;
    spans.reserve(size_t(names.size()));
    for (const QString& n : std::as_const(names)) {
        const size_t start = folded.size();
        const bool ascii = std::all_of(n.begin(), n.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            for (const QChar c : n) {
                const char16_t u = c.unicode();
                folded.push_back(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
            }
        } else {
            const QString f = n.toCaseFolded();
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
    size_t ordered = 0;
    if (first && count > 0 && size_t(count) < keys.size()) {
        ordered = size_t(count);
        std::partial_sort(keys.begin(), keys.begin() + ptrdiff_t(ordered), keys.end(), before);
        QStringList firstNames;
        firstNames.reserve(count);
        for (size_t i = 0; i < ordered; ++i) firstNames << names[keys[i].index];
        first(std::move(firstNames));
    }
    std::sort(keys.begin() + ptrdiff_t(ordered), keys.end(), before);
    QStringList sorted;
    sorted.reserve(names.size());
    for (const Key& k : keys) sorted << std::move(names[k.index]);
    names = std::move(sorted);
}

}  // namespace platform
