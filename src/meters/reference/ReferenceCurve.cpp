/*
 * Keeps an upper and a lower curve with their settings, and mirrors the settings in Defaults under
 * keys that start with the file-type string. initForFileType must run first, since it sets that
 * prefix and then loads the named files. Both public loaders go through load, which parses a file
 * onto the bin grid and saves the settings when it succeeds or clears the curve. Names persist,
 * while paths are rebuilt from them inside the reference folder.
 */
#include "meters/reference/ReferenceCurve.h"

#include <QFileInfo>

#include "audio/calibration/CompensationFileParser.h"
#include "platform/FileNames.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

using platform::logf;

ReferenceCurve::ReferenceCurve() {
    clearMicComptoOctaveArray(upperFractionalOctave.data(), upperCorrectionFreq.data(), kBins, kPointsPerOctave);
    clearMicComptoOctaveArray(lowerFractionalOctave.data(), lowerCorrectionFreq.data(), kBins, kPointsPerOctave);
}

QString ReferenceCurve::keyFor(const char* suffix) {
    defStr = fileTypeStr + QLatin1String(suffix);
    return defStr;
}

ReferenceCurve& ReferenceCurve::initForFileType(const QString& type) {
    fileTypeStr = type;
    auto& d = platform::Defaults::standard();
    curveMode = int32_t(d.integerForKey(keyFor("RefCurveMode")));
    passFail = d.boolForKey(keyFor("RefCurvePassFail"));
    displayCurve = d.boolForKey(keyFor("RefCurveDisplay"));
    normalize = int32_t(d.integerForKey(keyFor("RefCurveNormalize")));
    refCurveUpperName = d.stringForKey(keyFor("RefCurveUpperName"));
    refCurveLowerName = d.stringForKey(keyFor("RefCurveLowerrName"));
    rangeDb = d.floatForKey(keyFor("RefCurveRangeDb"));
    // Every setting must be read before this point: a successful load calls saveUserDefaults,
    // which writes all of them back. If the upper name were still unread here, loading the lower
    // file would remove its stored key.
    if (!refCurveLowerName.isEmpty()) {
        refCurveLowerPath = refPathForFile(refCurveLowerName);
        if (!refCurveLowerPath.isNull()) loadLowerFile(refCurveLowerPath);
    }
    if (!refCurveUpperName.isEmpty()) {
        refCurveUpperPath = refPathForFile(refCurveUpperName);
        if (!refCurveUpperPath.isNull()) loadUpperFile(refCurveUpperPath);
    }
    return *this;
}

QString ReferenceCurve::referenceFolder() { return platform::documentsDir() + "/public/reference"; }

QString ReferenceCurve::refPathForFile(const QString& name) {
    // Stored names come from the settings file: only a plain name joins the folder.
    const QString bare = FileNames::bareName(name);
    // A null string tells initForFileType to skip the load; handing an empty path to load would
    // clear the curve and its stored name.
    if (bare.isEmpty()) return {};
    return referenceFolder() + "/" + bare;
}

void ReferenceCurve::saveUserDefaults() {
    auto& d = platform::Defaults::standard();
    d.setInteger(keyFor("RefCurveMode"), curveMode);
    d.setBool(keyFor("RefCurvePassFail"), passFail);
    d.setInteger(keyFor("RefCurveNormalize"), normalize);
    auto name = [&](const char* suffix, const QString& value) {
        if (value.isEmpty())
            d.removeObjectForKey(keyFor(suffix));
        else
            d.setString(keyFor(suffix), value);
    };
    name("RefCurveUpperName", refCurveUpperName);
    name("RefCurveLowerrName", refCurveLowerName);
    d.setFloat(keyFor("RefCurveRangeDb"), rangeDb);
    d.setBool(keyFor("RefCurveDisplay"), displayCurve);
}

int ReferenceCurve::load(const QString& path, bool upper) {
    QString& curvePath = upper ? refCurveUpperPath : refCurveLowerPath;
    QString& curveName = upper ? refCurveUpperName : refCurveLowerName;
    int32_t& applied = upper ? upperPointsApplied : lowerPointsApplied;
    auto& values = upper ? upperFractionalOctave : lowerFractionalOctave;
    auto& freqs = upper ? upperCorrectionFreq : lowerCorrectionFreq;
    // An empty path is the request to clear: saving with the name already emptied removes its key
    // from the store.
    if (path.isEmpty()) {
        curvePath.clear();
        curveName.clear();
        applied = 0;
        saveUserDefaults();
        return 0;
    }
    // Parsed aside: a file without a usable point must not leave a curve claimed but cleared.
    std::array<double, kBins> v{}, f{};
    const int n = parseUserFrdFile(path, v.data(), f.data(), false, kBins, kPointsPerOctave, false);
    if (n > 0) {
        values = v;
        freqs = f;
        applied = n;
        curvePath = path;
        // Only the last path component is kept, so the next initForFileType looks for it in the
        // reference folder wherever path pointed.
        curveName = QFileInfo(path).fileName();
        saveUserDefaults();
    }
    return n;
}

int ReferenceCurve::loadUpperFile(const QString& path) {
    const int n = load(path, true);
    if (!path.isEmpty()) logf("loadUpperFile: %d entries found.", n);
    return n;
}

int ReferenceCurve::loadLowerFile(const QString& path) { return load(path, false); }

// Mode 0 needs a tolerance to judge against: with passFail on, a rangeDb of 0.05 gives false and
// 0.5 gives true. Mode 1 has two limit curves and ignores rangeDb; other modes give false.
bool ReferenceCurve::passFailMode() const {
    if (!passFail) return false;
    return curveMode == 1 || (curveMode == 0 && rangeDb >= 0.1f);
}
