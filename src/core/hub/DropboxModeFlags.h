#pragma once
// Bits of the shared dropboxModeBits; the hub sets them at launch, the file store reads them.
#include <cstdint>

// Bits of dropboxModeBits.
enum DropboxModeFlags : int32_t {
    DropboxCopyTextFiles = 1,   // move text and CSV files into the container after writing
    DropboxCopyAudioFiles = 2,  // move audio files into the container after writing
    DropboxNoLocalStorage = 4,  // the local path builders answer none
    DropboxCopyBinFiles = 8,    // status text only
    DropboxSecondService = 16,  // status text only
};
