#pragma once
// The names in a folder as the file system lists them, read through the folder (a large one
// indexed by hash in stretches side by side): no entry is looked up by name, which on a large
// folder without a name index costs a search each.
#include <functional>
#include <string>
#include <vector>

#include <QStringList>

namespace platform {

enum class FolderEntryKind { All, Files };
// Every entry but "." and "..", or only files (a link counts as what it leads to), unsorted;
// empty when the folder cannot be read.
QStringList folderEntryNames(const QString& folder, FolderEntryKind kind = FolderEntryKind::All);
// The same pass with each entry's kind, the names decoded into one buffer: a name becomes a
// QString of its own only where it is kept, so a long folder's first rows need not wait for
// fifty thousand strings.
class FolderNames {
public:
    size_t size() const { return spans_.size(); }
    QStringView name(size_t i) const { return QStringView(text_.data() + spans_[i].start, qsizetype(spans_[i].size)); }
    bool isFile(size_t i) const { return spans_[i].file; }  // as FolderEntryKind::Files counts it

private:
    friend FolderNames folderEntries(const QString& folder, FolderEntryKind kinds);
    struct Span {
        size_t start;
        size_t size;
        bool file;
    };
    std::u16string text_;
    std::vector<Span> spans_;
};
// kinds: Files looks each entry's kind up (isFile); All leaves isFile false for all.
FolderNames folderEntries(const QString& folder, FolderEntryKind kinds = FolderEntryKind::Files);
// Sorts names as QString::compare without regard to case would, stable, each name folded once.
// first, when given, is handed the first `count` names of that order before the rest are ordered.
void sortIgnoringCase(QStringList& names, qsizetype count = 0, const std::function<void(QStringList)>& first = nullptr);
// The same order over a folder's names, those keep() takes, each made a QString once.
QStringList sortedIgnoringCase(const FolderNames& names, const std::function<bool(QStringView)>& keep,
                               qsizetype count = 0, const std::function<void(QStringList)>& first = nullptr);
// That order over the folder's names as folderEntries(folder, All) lists them, the stretches of a
// large folder each ordered on the thread that read it and then merged: the first rows need not
// wait for one thread to order them all. keep runs on those threads.
QStringList sortedFolderEntriesIgnoringCase(const QString& folder, const std::function<bool(QStringView)>& keep,
                                            qsizetype count = 0,
                                            const std::function<void(QStringList)>& first = nullptr);

}  // namespace platform
