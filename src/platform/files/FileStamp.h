#pragma once
// What identifies one version of a file for a cache: device, inode, size and modification
// time to the nanosecond. A file replaced by a rename, or rewritten, gets a new stamp.
// Qt resource paths (":/...") get a stamp from their size alone (they never change in a run).
#include <cstdint>

#include <QString>

namespace platform {

struct FileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, mtimeNs = 0;

    static FileStamp of(const QString& path);
    bool operator==(const FileStamp&) const = default;
};

}  // namespace platform
