#pragma once
// The names in a folder as the file system lists them, read in one pass over the folder: no
// entry is looked up by name, which on a large folder without a name index costs a search each.
#include <functional>
#include <vector>

#include <QStringList>

namespace platform {

enum class FolderEntryKind { All, Files };
// Every entry but "." and "..", or only files (a link counts as what it leads to), unsorted;
// empty when the folder cannot be read.
QStringList folderEntryNames(const QString& folder, FolderEntryKind kind = FolderEntryKind::All);
// The same pass with each entry's kind, for callers that want both lists of one folder.
struct FolderEntry {
    QString name;
    bool file = false;  // as FolderEntryKind::Files counts it
};
std::vector<FolderEntry> folderEntries(const QString& folder);
// Sorts names as QString::compare without regard to case would, stable, each name folded once.
// first, when given, is handed the first `count` names of that order before the rest are ordered.
void sortIgnoringCase(QStringList& names, qsizetype count = 0, const std::function<void(QStringList)>& first = nullptr);

}  // namespace platform
