#pragma once
// Reading frequency-response text files (frequency, level in dB, optional third number) into
// a fixed grid of logarithmically spaced bins: 144 bins at 1/12 octave for microphone
// compensation, 576 at 1/48 octave for reference curves. The reader writes into the caller's
// arrays and allocates nothing per bin.
#include <QString>

// Trims found in a file: from the header lines (USB microphones) or from a frequency-0 row.
struct FrdHeaderTrims {
    bool found = false;
    double low = 0.0;
    double high = 0.0;
};

// The first bin frequency of every grid.
inline constexpr float kCompFirstBinHz = 6.8874316f;

// Largest curve file read (real ones are some kilobytes).
inline constexpr qint64 kMaxCurveFileBytes = 4 * 1024 * 1024;

// Finds the file (with alternative paths: Documents/public/calibration by name, then the
// application's resources by base name; without: the path itself, then localPath()), clears
// the arrays and reads it. Returns the points used; 0 with the arrays untouched when no file
// gives text. Trims, when asked for, are handed back and applied by the caller. A parsed curve
// is kept and the file read again only when it changed.
int parseUserFrdFile(const QString& path, double* values, double* freqs, bool invert, int size, int ptsPerOctave,
                     bool useAltPaths, FrdHeaderTrims* trims = nullptr);
// The profile's form: 144 bins, 12 per octave, alternative paths on.
int parseUserFrdFile(const QString& path, double* values, double* freqs, bool invert, FrdHeaderTrims* trims = nullptr);
// The reader proper.
int parseUserFrdContents(const QString& text, double* values, double* freqs, bool invert, int size, int ptsPerOctave,
                         FrdHeaderTrims* trims = nullptr);
// Values 0 and the bin grid.
void clearMicComptoOctaveArray(double* values, double* freqs, int size, int ptsPerOctave);
// The header-number rule: the first run of characters from "0123456789." read as a number
// (0 when it does not fit a float).
float getFloatFromString(const QString& s);
// The file of that last path component in Documents/public/calibration, ignoring case;
// empty when none (or when the component is not a bare name).
QString publicCalPath(const QString& path);
// The file of that last path component in Documents/<grandparent>/<parent>, ignoring case;
// empty when none or when any of the three names is not a bare name.
QString localPath(const QString& path);
// Bin frequency and value of the store's current profile; 0 when recalled is non-zero or the
// profile has no curve.
double micCompFreqAt(int index, int recalled);
double micCompValueAt(int index, int recalled);
// Reads a text file, detecting UTF-16 and UTF-8 byte-order marks (UTF-8 otherwise, Latin-1
// when the bytes are not UTF-8). ok is false when the file cannot be read or is larger than
// kMaxCurveFileBytes.
QString readTextFileDetectingEncoding(const QString& path, bool* ok, QString* error = nullptr);
