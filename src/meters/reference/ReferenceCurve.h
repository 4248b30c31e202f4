#pragma once
// The upper and lower reference (limit) curves of one kind of measurement, read from curve
// files in Documents/public/reference onto a fixed grid of 576 bins at 1/48 octave, and how
// they are used (mode, tolerance, pass/fail, normalisation, display). Every setting lives in
// the settings store under a key that begins with the measurement's file-type string.
// Main thread only.
#include <array>
#include <cstdint>

#include <QString>

class ReferenceCurve {
public:
    static constexpr int kBins = 576;
    static constexpr int kPointsPerOctave = 48;

    // The grid is filled at once, so a graph reads real bin frequencies before any load.
    ReferenceCurve();

    // Reads the settings of that type and loads the named curve files (lower, then upper).
    ReferenceCurve& initForFileType(const QString& type);
    // Documents/public/reference/<name>; none when the name is not a plain file name.
    static QString refPathForFile(const QString& name);
    static QString referenceFolder();
    void saveUserDefaults();
    // The points taken from the file (0 when none). A file that gives no point leaves the
    // curve, its name, path and count as they were. No path clears the curve.
    int loadUpperFile(const QString& path);
    int loadLowerFile(const QString& path);
    bool passFailMode() const;

    float upperDbForIndex(int i) const { return float(upperFractionalOctave[size_t(i)]); }
    float upperFreqForIndex(int i) const { return float(upperCorrectionFreq[size_t(i)]); }
    float lowerDbForIndex(int i) const { return float(lowerFractionalOctave[size_t(i)]); }
    float lowerFreqForIndex(int i) const { return float(lowerCorrectionFreq[size_t(i)]); }
    static int upperMidIndex() { return 72; }

    // The key of this object for a suffix ("RefCurveMode", ...), also kept in defStr.
    QString keyFor(const char* suffix);

    QString fileTypeStr;
    QString defStr;
    QString refCurveUpperName;
    QString refCurveLowerName;
    QString refCurveUpperPath;
    QString refCurveLowerPath;
    float rangeDb = 0.0f;
    bool passFail = false;
    int32_t normalize = 0;
    int32_t upperPointsApplied = 0;
    int32_t lowerPointsApplied = 0;
    int32_t curveMode = 0;
    std::array<double, kBins> upperFractionalOctave{};
    std::array<double, kBins> upperCorrectionFreq{};
    std::array<double, kBins> lowerFractionalOctave{};
    std::array<double, kBins> lowerCorrectionFreq{};
    float graphOffset = 0.0f;
    bool displayCurve = false;

private:
    int load(const QString& path, bool upper);
};
