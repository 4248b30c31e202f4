#include "platform/files/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <QFile>

namespace platform {

QStringList folderEntryNames(const QString& folder, FolderEntryKind kind) {
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        if (kind == FolderEntryKind::Files && e->d_type != DT_REG) {
            // Only a link or an entry of unknown kind is looked up.
            if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir), n, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        }
        names << QFile::decodeName(n);
    }
    ::closedir(dir);
    return names;
}

void sortIgnoringCase(QStringList& names) {
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) keys.emplace_back(names[i].toCaseFolded(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const auto& k : keys) sorted << std::move(names[k.second]);
    names = std::move(sorted);
}

}  // namespace platform
