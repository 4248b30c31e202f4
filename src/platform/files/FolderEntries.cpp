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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <QFile>
#include <QStringDecoder>

#include "platform/ParallelFor.h"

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
// is not one whose positions are hashes, or is small enough for one pass. then(i), when given, runs
// on stretch i's thread once that stretch is read, before the stretches' first entries are
// compared: an entry taken later is marked only after it.
bool readSideBySide(int folder, std::vector<std::string>& stretches,
                    const std::function<void(size_t)>& then = nullptr) {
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
        if (ok[i] && then) then(i);
    };
    // One thread a stretch (count is at most one a core).
    platform::parallelFor(count, 1, [&read](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) read(i);
    });
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
        stretches.clear();
        return false;
    }
    // Names in a folder differ: one first in two stretches is the same entry, the later one's.
    for (size_t i = count - 1; i-- > 0;)
        if (!firstName(i).empty() && firstName(i) == firstName(i + 1)) stretches[i][0] = kTakenLater;
    return true;
}

int openFolder(const QString& folder) {
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool isDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

// Calls each(name, isFile) for every entry but "." and ".."; isFile is looked up only when asked
// for, and then only for a link or an entry of unknown kind.
template <class Each>
void readFolder(const QString& folder, bool kinds, Each each) {
    const int fd = openFolder(folder);
    if (fd < 0) return;
    const auto entry = [&](const char* n, unsigned char type) {
        if (isDotOrDotDot(n)) return;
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

// A name's UTF-16 as QFile::decodeName reads it, into out (room for decode.requiredSpace(bytes));
// returns its length. decode: UTF-8, stateless, so that each name is read on its own.
size_t decodeName(const char* n, size_t bytes, char16_t* out, QStringDecoder& decode) {
    if (std::all_of(n, n + bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::copy(n, n + bytes, out);
        return bytes;
    }
    return size_t(decode.appendToBuffer(reinterpret_cast<QChar*>(out), QByteArrayView(n, qsizetype(bytes))) -
                  reinterpret_cast<QChar*>(out));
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
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    readFolder(folder, kinds == FolderEntryKind::Files, [&](const char* n, bool file) {
        const size_t bytes = std::strlen(n);
        const size_t start = names.text_.size();
        names.text_.resize(start + std::max(bytes, size_t(decode.requiredSpace(qsizetype(bytes)))));
        names.text_.resize(start + decodeName(n, bytes, names.text_.data() + start, decode));
        names.spans_.push_back({start, names.text_.size() - start, file});
    });
    return names;
}

namespace {

// Names folded without regard to case, all into one buffer (a plain ASCII name by hand, which
// folds as it lowers), and their order on views of the folded names, equal ones in their listed
// order.
class FoldedKeys {
public:
    struct Key {
        QStringView folded;
        qsizetype index;
    };
    // As QStringView::compare with case: by UTF-16 unit, then by length; inline, for it is most
    // of the ordering's time.
    static int compare(QStringView a, QStringView b) {
        const qsizetype n = std::min(a.size(), b.size());
        const char16_t* x = a.utf16();
        const char16_t* y = b.utf16();
        for (qsizetype i = 0; i < n; ++i)
            if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    struct Before {
        bool operator()(const Key& a, const Key& b) const {
            const int c = compare(a.folded, b.folded);
            return c < 0 || (c == 0 && a.index < b.index);
        }
    };

    // name(i): a view of the i-th of count names.
    template <class Name>
    FoldedKeys(qsizetype count, Name name) {
        size_t total = 0;
        for (qsizetype i = 0; i < count; ++i) total += size_t(name(i).size());
        folded_.reserve(total);
        std::vector<std::pair<size_t, size_t>> spans;
        spans.reserve(size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            const QStringView n = name(i);
            const size_t start = folded_.size();
            const bool ascii = std::all_of(n.begin(), n.end(), [](QChar c) { return c.unicode() < 0x80; });
            if (ascii) {
                for (const QChar c : n) {
                    const char16_t u = c.unicode();
                    folded_.push_back(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
                }
            } else {
                const QString f = n.toString().toCaseFolded();
                folded_.append(reinterpret_cast<const char16_t*>(f.utf16()), size_t(f.size()));
            }
            spans.emplace_back(start, folded_.size() - start);
        }
        // Views only once the buffer has all it holds.
        keys_.reserve(spans.size());
        for (size_t i = 0; i < spans.size(); ++i)
            keys_.push_back({QStringView(folded_.data() + spans[i].first, qsizetype(spans[i].second)), qsizetype(i)});
    }
    // The keys view the buffer where it lies (a short one inside the object): never copied or moved.
    FoldedKeys(const FoldedKeys&) = delete;
    FoldedKeys& operator=(const FoldedKeys&) = delete;

    std::vector<Key>& keys() { return keys_; }

private:
    std::u16string folded_;
    std::vector<Key> keys_;
};

// The order of count names without regard to case (name(i) a view of the i-th), stable, each
// folded once; first, when given, is handed the first `shown` indexes before the rest are ordered.
template <class Name>
std::vector<qsizetype> orderIgnoringCase(qsizetype count, Name name, qsizetype shown,
                                         const std::function<void(const std::vector<qsizetype>&)>& first) {
    FoldedKeys folded(count, name);
    std::vector<FoldedKeys::Key>& keys = folded.keys();
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    size_t ordered = 0;
    if (first && shown > 0 && size_t(shown) < keys.size()) {
        ordered = size_t(shown);
        std::partial_sort(keys.begin(), keys.begin() + ptrdiff_t(ordered), keys.end(), FoldedKeys::Before());
        for (size_t i = 0; i < ordered; ++i) order.push_back(keys[i].index);
        first(order);
    }
    std::sort(keys.begin() + ptrdiff_t(ordered), keys.end(), FoldedKeys::Before());
    for (size_t i = ordered; i < keys.size(); ++i) order.push_back(keys[i].index);
    return order;
}

// One stretch of a folder read side by side, its kept names ordered on the stretch's own thread.
struct OrderedStretch {
    std::vector<QString> names;  // in their order, beside their keys: the merge reads both in turn
    std::optional<FoldedKeys> order;
    qsizetype firstListed = -1;  // where the stretch's first entry went in that order, if kept

    OrderedStretch(const std::string& listed, const std::function<bool(QStringView)>& keep) {
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        qsizetype listedFirst = -1;  // as listed
        for (size_t at = 0; at < listed.size();) {
            const char* n = listed.data() + at + 1;
            const size_t bytes = std::strlen(n);
            const bool firstEntry = at == 0;
            at += 2 + bytes;
            if (isDotOrDotDot(n)) continue;
            QString name(std::max(qsizetype(bytes), decode.requiredSpace(qsizetype(bytes))), Qt::Uninitialized);
            name.truncate(qsizetype(decodeName(n, bytes, reinterpret_cast<char16_t*>(name.data()), decode)));
            if (keep && !keep(name)) continue;
            if (firstEntry) listedFirst = qsizetype(names.size());
            names.push_back(std::move(name));
        }
        order.emplace(qsizetype(names.size()), [this](qsizetype i) { return QStringView(names[size_t(i)]); });
        std::vector<FoldedKeys::Key>& keys = order->keys();
        std::sort(keys.begin(), keys.end(), FoldedKeys::Before());
        std::vector<QString> ordered;
        ordered.reserve(names.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].index == listedFirst) firstListed = qsizetype(i);
            ordered.push_back(std::move(names[size_t(keys[i].index)]));
        }
        names = std::move(ordered);
    }
    // Its first entry is the next stretch's.
    void dropFirstListed() {
        if (firstListed < 0) return;
        order->keys().erase(order->keys().begin() + firstListed);
        names.erase(names.begin() + firstListed);
        firstListed = -1;
    }
};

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

QStringList sortedFolderEntriesIgnoringCase(const QString& folder, const std::function<bool(QStringView)>& keep,
                                            qsizetype count, const std::function<void(QStringList)>& first) {
    const int fd = openFolder(folder);
    if (fd < 0) return {};
    std::vector<std::string> listed;
    std::vector<std::unique_ptr<OrderedStretch>> stretches(kMaxStretches);
    const bool sideBySide = readSideBySide(fd, listed, [&](size_t i) {
        stretches[i] = std::make_unique<OrderedStretch>(listed[i], keep);
    });
    ::close(fd);
    // Not read in stretches: in one pass, ordered as one.
    if (!sideBySide) return sortedIgnoringCase(folderEntries(folder, FolderEntryKind::All), keep, count, first);
    stretches.resize(listed.size());
    size_t total = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (!listed[i].empty() && listed[i][0] == kTakenLater) stretches[i]->dropFirstListed();
        total += stretches[i]->order->keys().size();
    }

    // The stretches' orders merged: of equal names, the earlier stretch's first, as it is listed
    // first. The heap holds each stretch's next name.
    struct Next {
        QStringView folded;
        size_t stretch;
        size_t at;
    };
    // std::push_heap keeps the greatest on top: "after" puts the next name there.
    const auto after = [](const Next& a, const Next& b) {
        const int c = FoldedKeys::compare(a.folded, b.folded);
        return c > 0 || (c == 0 && a.stretch > b.stretch);
    };
    std::vector<Next> heap;
    for (size_t i = 0; i < stretches.size(); ++i)
        if (!stretches[i]->order->keys().empty()) heap.push_back({stretches[i]->order->keys()[0].folded, i, 0});
    std::make_heap(heap.begin(), heap.end(), after);
    QStringList sorted;
    sorted.reserve(qsizetype(total));
    const bool early = first && count > 0 && size_t(count) < total;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        Next& next = heap.back();
        OrderedStretch& s = *stretches[next.stretch];
        const std::vector<FoldedKeys::Key>& keys = s.order->keys();
        sorted << std::move(s.names[next.at]);
        if (++next.at < keys.size()) {
            next.folded = keys[next.at].folded;
            std::push_heap(heap.begin(), heap.end(), after);
        } else {
            heap.pop_back();
        }
        if (early && sorted.size() == count) first(sorted);
    }
    return sorted;
}

}  // namespace platform
