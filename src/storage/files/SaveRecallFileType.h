#pragma once
// The data-file types: a small integer selects a module's folder (local and in the iCloud
// container), its token (automatic names, naming counters) and its display name.
#include <atomic>
#include <cstdint>

#include <QString>

using SaveRecallFileType = int32_t;

// The type of the module that last set up save/recall. Path builders read it, some on a
// background queue, so it is atomic; a module must still not change it while such a call runs.
inline std::atomic<SaveRecallFileType> currentFileType{0};

// 1 CAF, 2 MPEG-4 audio, any other value WAV.
using AudioFileFormat = int32_t;

class SaveRecallFileTypeTable {
public:
    static constexpr int kTypeCount = 61;  // indexes 0..60

    // "" for an index outside 0..60 or without a row.
    static QString folderForType(SaveRecallFileType type);
    static QString tokenForType(SaveRecallFileType type);
    // "" likewise and for the types with a folder only (41, 48, 49).
    static QString fileTypeNameForFileType(SaveRecallFileType type);
    // Legacy fixed names, indexes 0..29 only.
    static QString oldFileNameForType(SaveRecallFileType type);
    static QString oldFileHeaderNameForType(SaveRecallFileType type);
    // folderForType of currentFileType.
    static QString docFolderForCurrentType();
    // 0 "wav", 1 "caf", 2 "mp4a", 3 "caf", any other value "".
    static QString compressionModeString(int mode);

    SaveRecallFileTypeTable() = delete;
};
