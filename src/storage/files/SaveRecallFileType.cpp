/*
 * Answers questions about a data-file type from two constant tables indexed by the type number:
 * kTypes for the current folder, token and display name, kLegacy for the old fixed names. The
 * kTypes lookups pass through rowFor, which turns an index out of range into a null pointer that
 * its callers turn into an empty string. The legacy lookups check against their own, shorter
 * range. Apart from the tables, the code reads only the localized name that stands in for a null
 * one, and currentFileType.
 */
#include "storage/files/SaveRecallFileType.h"

#include "platform/Localized.h"

namespace {

// A row's position in kTypes is its type number, so an unassigned number keeps a row of empty
// strings; dropping one would shift the types after it.
struct Row {
    // Not unique: types 7 and 28 both give "SPL", 2 and 29 both give "SPLGraph", so a folder
    // cannot be turned back into one type.
    const char* folder;
    // May differ from both folder and name: type 6 has folder "Polarity", token "POL" and name
    // "SpkPol".
    const char* token;
    const char* name;  // nullptr: the localized "SplGraphKey"
};

// Types 13, 19 and 43 serve modules named after other firms' products; these are our names.
constexpr Row kTypes[SaveRecallFileTypeTable::kTypeCount] = {
    /*  0 */ {"FFT", "FFT", "FFT"},
    /*  1 */ {"RTA", "RTA", "RTA"},
    /*  2 */ {"SPLGraph", "SPLG", nullptr},
    /*  3 */ {"", "", ""},
    /*  4 */ {"IR", "IR", "IR"},
    /*  5 */ {"ETC", "ETC", "ETC"},
    /*  6 */ {"Polarity", "POL", "SpkPol"},
    /*  7 */ {"SPL", "SPL", "SPL Pro"},
    /*  8 */ {"Scope", "SCOP", "Audio Scope"},
    /*  9 */ {"THD", "THD", "THD"},
    /* 10 */ {"ImpSweep", "IMPS", "Imp Sweep"},
    /* 11 */ {"SpkTHD", "STHD", "SpkTHD"},
    /* 12 */ {"", "", ""},
    /* 13 */ {"Quadrix", "QDRX", "Quadrix"},
    /* 14 */ {"", "", ""},
    /* 15 */ {"", "", ""},
    /* 16 */ {"", "", ""},
    /* 17 */ {"Recorder", "REC", "Recorder"},
    /* 18 */ {"STI-PA", "STI", "STIPA"},
    /* 19 */ {"QuadrixDual", "QDXD", "Quadrix Dual"},
    /* 20 */ {"", "", ""},
    /* 21 */ {"", "", ""},
    /* 22 */ {"", "", ""},
    /* 23 */ {"", "", ""},
    /* 24 */ {"", "", ""},
    /* 25 */ {"AmplitudeSweep", "AMPS", "Amplitude Sweep"},
    /* 26 */ {"", "", ""},
    /* 27 */ {"", "", ""},
    /* 28 */ {"SPL", "SPL", "SPL Pro"},
    /* 29 */ {"SPLGraph", "SPLG", nullptr},
    /* 30 */ {"", "", ""},
    /* 31 */ {"", "", ""},
    /* 32 */ {"TF", "TF", "Transfer Function"},
    /* 33 */ {"", "", ""},
    /* 34 */ {"", "", ""},
    /* 35 */ {"", "", ""},
    /* 36 */ {"", "", ""},
    /* 37 */ {"", "", ""},
    /* 38 */ {"CSM", "CSM", "CSM"},
    /* 39 */ {"Prediction", "PRED", "Prediction"},
    /* 40 */ {"", "", ""},
    /* 41 */ {"test", "", ""},
    /* 42 */ {"Reverb", "REV", "Reverb"},
    /* 43 */ {"OMNIRA", "OMNIRA", "OMNIRA"},
    /* 44 */ {"", "", ""},
    /* 45 */ {"", "", ""},
    /* 46 */ {"", "", ""},
    /* 47 */ {"", "", ""},
    /* 48 */ {"calibration", "", ""},
    /* 49 */ {"DualTrafficLight", "", ""},
    /* 50 */ {"", "", ""},
    /* 51 */ {"", "", ""},
    /* 52 */ {"GatedNoiseRT60", "RT60", "RT60"},
    /* 53 */ {"", "", ""},
    /* 54 */ {"TLSending", "TLSL", "TL Sending"},
    /* 55 */ {"TLReceiving", "TLRL", "TL Receiving"},
    /* 56 */ {"TLRT", "TLRT", "TL RT"},
    /* 57 */ {"TLResults", "TLResults", "TL Results"},
    /* 58 */ {"TLAmbient", "TLAmbient", "TL Ambient"},
    /* 59 */ {"Dosimeter", "Dosimeter", "Dosimeter"},
    /* 60 */ {"ACU", "ACU", "ACU"},
};

// Smaller than kTypeCount: type 32 has a row in kTypes but no legacy names. Both legacy getters
// test against this count, so it must grow together with the table.
constexpr int kLegacyCount = 30;
struct LegacyRow {
    const char* data;
    const char* header;
};
// Indexed by type number like kTypes. A blank row does not mean an unassigned type: 6, 9, 11 and
// 25 have current names but no legacy ones.
constexpr LegacyRow kLegacy[kLegacyCount] = {
    /*  0 */ {"FFTData", "FFTHeader"},
    /*  1 */ {"RTAData", "RTAHeader"},
    /*  2 */ {"SPLGraphData", "SPLGraphHeader"},
    /*  3 */ {"", ""},
    /*  4 */ {"IRData", "IRHeader"},
    /*  5 */ {"ETCData", "ETCHeader"},
    /*  6 */ {"", ""},
    /*  7 */ {"SPLFile", "SPLFileHeader"},
    /*  8 */ {"ScopeData", "ScopeHeader"},
    /*  9 */ {"", ""},
    /* 10 */ {"ImpSweepData", "ImpSweepHeader"},
    /* 11 */ {"", ""},
    /* 12 */ {"", ""},
    /* 13 */ {"Quadrix", "Quadrix"},
    /* 14 */ {"", ""},
    /* 15 */ {"", ""},
    /* 16 */ {"", ""},
    /* 17 */ {"Recorder", "Recorder"},
    /* 18 */ {"STI-PA", "STI-PA"},
    /* 19 */ {"QuadrixDual", "QuadrixDual"},
    /* 20 */ {"", ""},
    /* 21 */ {"", ""},
    /* 22 */ {"", ""},
    /* 23 */ {"", ""},
    /* 24 */ {"", ""},
    /* 25 */ {"", ""},
    /* 26 */ {"", ""},
    /* 27 */ {"", ""},
    /* 28 */ {"SPLFile", "SPLFileHeader"},
    /* 29 */ {"SPLGraphData", "SPLGraphHeader"},
};

// The type is signed, so both ends are tested: -1 and 61 give null, 60 gives the last row. The
// pointer leads into a static table, so it stays valid and nobody frees it.
const Row* rowFor(SaveRecallFileType type) {
    if (type < 0 || type >= SaveRecallFileTypeTable::kTypeCount) return nullptr;
    return &kTypes[type];
}

}  // namespace

QString SaveRecallFileTypeTable::folderForType(SaveRecallFileType type) {
    const Row* row = rowFor(type);
    return row ? QString::fromLatin1(row->folder) : QString("");
}

QString SaveRecallFileTypeTable::tokenForType(SaveRecallFileType type) {
    const Row* row = rowFor(type);
    return row ? QString::fromLatin1(row->token) : QString("");
}

QString SaveRecallFileTypeTable::fileTypeNameForFileType(SaveRecallFileType type) {
    const Row* row = rowFor(type);
    if (!row) return QString("");
    // Types 2 and 29 end here. The test has to precede the conversion below, which would turn the
    // null pointer into an empty name.
    if (!row->name) return platform::localized("SplGraphKey");
    return QString::fromLatin1(row->name);
}

QString SaveRecallFileTypeTable::oldFileNameForType(SaveRecallFileType type) {
    // rowFor would not do here: it accepts 30 to 60, which lie past the end of kLegacy.
    if (type < 0 || type >= kLegacyCount) return QString("");
    return QString::fromLatin1(kLegacy[type].data);
}

QString SaveRecallFileTypeTable::oldFileHeaderNameForType(SaveRecallFileType type) {
    if (type < 0 || type >= kLegacyCount) return QString("");
    return QString::fromLatin1(kLegacy[type].header);
}

QString SaveRecallFileTypeTable::docFolderForCurrentType() {
    // Relaxed order is enough because only the number itself is shared; the tables it selects from
    // are constants.
    return folderForType(currentFileType.load(std::memory_order_relaxed));
}

// The mode is not an AudioFileFormat: there 3 means WAV, as any unlisted value does, while here 3
// gives "caf" and an unlisted value gives no extension at all.
QString SaveRecallFileTypeTable::compressionModeString(int mode) {
    switch (mode) {
    case 0:
        return "wav";
    case 1:
        return "caf";
    case 2:
        return "mp4a";
    case 3:
        return "caf";
    default:
        return "";
    }
}
