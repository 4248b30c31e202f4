#pragma once
// The names in a folder as the file system lists them, read in one pass over the folder: no
// entry is looked up by name, which on a large folder without a name index costs a search each.
#include <QStringList>

namespace platform {

enum class FolderEntryKind { All, Files };
// Every entry but "." and "..", or only files (a link counts as what it leads to), unsorted;
// empty when the folder cannot be read.
QStringList folderEntryNames(const QString& folder, FolderEntryKind kind = FolderEntryKind::All);
// Sorts names as QString::compare without regard to case would, stable, each name folded once.
void sortIgnoringCase(QStringList& names);

}  // namespace platform
