#pragma once
// The application-wide data-file type service of the save/recall screen: folders, tokens and
// names of the types (from SaveRecallFileTypeTable), the public folder of a type, the folders
// a type needs, and the naming counters of every type. Class methods; the screen itself is
// built on top of this class.
#include <atomic>
#include <cstdint>

#include <QString>

#include "storage/files/SaveRecallFileType.h"

// 1 while a quick save or a scheduled automatic save is under way (owned by the screen).
inline std::atomic<int32_t> quickSaveRunning{0};

class SaveRecallViewController {
public:
    static QString folderForType(SaveRecallFileType type) { return SaveRecallFileTypeTable::folderForType(type); }
    static QString tokenForType(SaveRecallFileType type) { return SaveRecallFileTypeTable::tokenForType(type); }
    static QString fileTypeNameForFileType(SaveRecallFileType type) {
        return SaveRecallFileTypeTable::fileTypeNameForFileType(type);
    }
    static QString oldFileNameForType(SaveRecallFileType type) { return SaveRecallFileTypeTable::oldFileNameForType(type); }
    static QString oldFileHeaderNameForType(SaveRecallFileType type) {
        return SaveRecallFileTypeTable::oldFileHeaderNameForType(type);
    }
    static QString docFolderForCurrentType() { return SaveRecallFileTypeTable::docFolderForCurrentType(); }
    static QString compressionModeString(int mode) { return SaveRecallFileTypeTable::compressionModeString(mode); }

    // Documents/public/<folder of type>; also kept as localDocRoot. Main thread.
    static QString pathForType(SaveRecallFileType type);
    static QString localDocRoot();
    // The private folder <folder> and then the public folder public/<folder>; nothing for a
    // type without a folder.
    static void createFoldersIfNeeded(SaveRecallFileType type);
    static void createDocFoldersIfNeeded();
    // Stores n as the naming counter of every type 0..31 (types without a token have none);
    // currentFileType is put back afterwards.
    static void setAllSequenceNumbers(int32_t n);
};
