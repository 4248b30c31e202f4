#include "platform/files/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <QFile>
#include <QStringDecoder>

namespace platform {

namespace {

// A large ext4 folder with a hash index lists its entries in the order of their names' hashes,
// and a position in the folder is a hash: stretches of that order can be read side by side, each
// through an open of its own. An entry's position is the one the entry before it gives as the
// next; a stretch ends before the first entry at or past its end. Only the first entry's own
// position is not told: a stretch with no entry of its own reads the next stretch's first, which
// is then left to that stretch. Each stretch's entries are kept as a kind byte and the name with
// its NUL, one after another.
constexpr unsigned long kExt4Magic = 0xEF53;
constexpr off_t kFolderBytesPerStretch = 128 * 1024;  // about 3,000 names
constexpr size_t kMaxStretches = 8;
constexpr char kTakenLater = char(0xFF);  // in place of an entry's kind: read by a later stretch

bool readStretch(int folder, uint64_t from, uint64_t to, std::string& out) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::lseek(fd, off_t(from), SEEK_SET) == off_t(from);
    alignas(dirent64) char buffer[32 * 1024];
    uint64_t position = from;  // of the entry at hand
    bool first = true;
    while (ok) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
            at += e->d_reclen;
            if (!first && to != 0 && position >= to) {
                ::close(fd);
                return true;
            }
            first = false;
            const uint64_t next = uint64_t(e->d_off);
            // Not an order of hashes after all: the caller reads the folder in one pass.
            if (next < position) ok = false;
            position = next;
            out.push_back(char(e->d_type));
            out.append(e->d_name);
            out.push_back('\0');
        }
    }
    ::close(fd);
    return ok;
}

// The folder's entries read in stretches side by side, or false (nothing read) where the folder
// is not one whose positions are hashes, or is small enough for one pass.
bool readSideBySide(int folder, std::vector<std::string>& stretches) {
    if (sizeof(off_t) != 8) return false;
    struct statfs fs {};
    if (::fstatfs(folder, &fs) != 0 || static_cast<unsigned long>(fs.f_type) != kExt4Magic) return false;
    int flags = 0;
    if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0 || !(flags & FS_INDEX_FL)) return false;
    struct stat st {};
    if (::fstat(folder, &st) != 0) return false;
    const size_t count = std::min<size_t>({size_t(st.st_size / kFolderBytesPerStretch), kMaxStretches,
                                           size_t(std::max(1u, std::thread::hardware_concurrency()))});
    if (count < 2) return false;
    // Positions run below 2^63; the last stretch reads on to the folder's end.
    const uint64_t span = (uint64_t(1) << 63) / count;
    stretches.assign(count, std::string());
    std::vector<char> ok(count, 0);
    const auto firstName = [&stretches](size_t i) {
        return stretches[i].empty() ? std::string_view() : std::string_view(stretches[i].data() + 1);
    };
    const auto read = [&](size_t i) {
        ok[i] = readStretch(folder, i * span, i + 1 == count ? 0 : (i + 1) * span, stretches[i]);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(count - 1);
    for (size_t i = 1; i < count; ++i) helpers.emplace_back(read, i);
    read(0);
    for (std::thread& h : helpers) h.join();
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
        stretches.clear();
        return false;
    }
    // Names in a folder differ: one first in two stretches is the same entry, the later one's.
    for (size_t i = count - 1; i-- > 0;)
        if (!firstName(i).empty() && firstName(i) == firstName(i + 1)) stretches[i][0] = kTakenLater;
    return true;
}

// Calls each(name, isFile) for every entry but "." and ".."; isFile is looked up only when asked
// for, and then only for a link or an entry of unknown kind.
template <class Each>
void readFolder(const QString& folder, bool kinds, Each each) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const auto entry = [&](const char* n, unsigned char type) {
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) return;
        bool file = type == DT_REG;
        if (kinds && !file && (type == DT_LNK || type == DT_UNKNOWN)) {
            struct stat st {};
            file = ::fstatat(fd, n, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        each(n, file);
    };
    std::vector<std::string> stretches;
    if (readSideBySide(fd, stretches)) {
        for (const std::string& stretch : stretches)
            for (size_t at = 0; at < stretch.size();) {
                const char* n = stretch.data() + at + 1;
                if (stretch[at] != kTakenLater) entry(n, static_cast<unsigned char>(stretch[at]));
                at += 2 + std::strlen(n);
            }
        ::close(fd);
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* e = ::readdir(dir)) entry(e->d_name, e->d_type);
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
