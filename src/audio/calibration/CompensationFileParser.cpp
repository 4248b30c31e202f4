/*
 * Turns a frequency-response text file into levels on a logarithmic bin grid and remembers the
 * parsed result. parseUserFrdFile tries up to two locations through readCurve, which on a cache
 * miss decodes the text, clears a private grid and runs parseUserFrdContents over it. The parser
 * leaves bins it does not reach as it finds them, so the clearing has to come first. The USB
 * microphone flags change how header lines are read and so belong to the cache key. The cache has
 * no lock, so calls must stay on one thread.
 */
#include "audio/calibration/CompensationFileParser.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringDecoder>

#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/calibration/Calibrations.h"
#include "platform/FileNames.h"
#include "platform/files/DataFolder.h"
#include "platform/files/FileStamp.h"
#include "platform/Log.h"

using platform::logf;

namespace {

bool isSeparator(QChar c) { return c == QLatin1Char('\t') || c == QLatin1Char(' ') || c == QLatin1Char(','); }
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Reads plain decimal numbers one after another, skipping tabs, blanks and commas before
// each. Independent of the locale; "nan", "inf" and hexadecimal are not numbers here.
class NumberScanner {
public:
    explicit NumberScanner(QStringView line) : s_(line) {}

    // On failure neither the output nor the position changes, so a second call at the same text
    // fails again.
    bool next(double* out) {
        qsizetype i = pos_;
        while (i < s_.size() && isSeparator(s_[i])) ++i;
        const qsizetype start = i;
        if (i < s_.size() && (s_[i] == QLatin1Char('+') || s_[i] == QLatin1Char('-'))) ++i;
        qsizetype digits = 0;
        while (i < s_.size() && isDigit(s_[i])) ++i, ++digits;
        if (i < s_.size() && s_[i] == QLatin1Char('.')) {
            ++i;
            while (i < s_.size() && isDigit(s_[i])) ++i, ++digits;
        }
        if (digits == 0) return false;
        if (i < s_.size() && (s_[i] == QLatin1Char('e') || s_[i] == QLatin1Char('E'))) {
            // The exponent is taken only when a digit follows it: "3e" reads as 3 and leaves the
            // "e" unread.
            qsizetype e = i + 1;
            if (e < s_.size() && (s_[e] == QLatin1Char('+') || s_[e] == QLatin1Char('-'))) ++e;
            if (e < s_.size() && isDigit(s_[e])) {
                while (e < s_.size() && isDigit(s_[e])) ++e;
                i = e;
            }
        }
        QByteArray text = s_.mid(start, i - start).toLatin1();
        const char* b = text.constData();
        // std::from_chars accepts a minus sign but not a leading plus.
        if (*b == '+') ++b;
        double v = 0.0;
        const auto res = std::from_chars(b, text.constData() + text.size(), v);
        if (res.ec != std::errc() || !std::isfinite(v)) return false;
        *out = v;
        pos_ = i;
        return true;
    }

private:
    QStringView s_;
    qsizetype pos_ = 0;
};

// The run holds digits and dots only, so a sign or an exponent stays outside it: "Low -1.5 dB"
// gives 1.5.
double leadingRunNumber(const QString& s) {
    static const QString allowed = QStringLiteral("0123456789.");
    qsizetype start = 0;
    while (start < s.size() && !allowed.contains(s[start])) ++start;
    qsizetype end = start;
    while (end < s.size() && allowed.contains(s[end])) ++end;
    // The run read leniently: "1.2.3" is 1.2, "." is 0.
    NumberScanner scan(QStringView(s).mid(start, end - start));
    double v = 0.0;
    return scan.next(&v) ? v : 0.0;
}

// Converting a double beyond float's range is undefined, so callers test here before they cast.
bool fitsFloat(double v) { return std::fabs(v) <= double(std::numeric_limits<float>::max()); }

// A header trim as a float, or the number itself when no float holds it (the caller refuses it).
double headerTrim(QStringView line) {
    const double v = leadingRunNumber(line.toString());
    return fitsFloat(v) ? double(float(v)) : v;
}
}  // namespace

float getFloatFromString(const QString& s) {
    const double v = leadingRunNumber(s);
    return fitsFloat(v) ? float(v) : 0.0f;
}

void clearMicComptoOctaveArray(double* values, double* freqs, int size, int ptsPerOctave) {
    if (!values || !freqs || size <= 0 || ptsPerOctave <= 0) return;
    const float r = float(std::pow(2.0, 1.0 / ptsPerOctave));
    float f = kCompFirstBinHz;
    // Each frequency is the previous one times r, in float. The parser steps its own bin frequency
    // the same way, so both must change together or rows land in bins other than those listed
    // here. With 144 bins at 12 per octave the grid spans twelve octaves and ends near 26.6 kHz.
    for (int i = 0; i < size; ++i) {
        values[i] = 0.0;
        freqs[i] = double(f);
        f = f * r;
    }
}

int parseUserFrdContents(const QString& text, double* values, double* freqs, bool invert, int size, int ptsPerOctave,
                         FrdHeaderTrims* trims) {
    (void)freqs;
    if (!values || size <= 0 || ptsPerOctave <= 0) return 0;
    const bool usbMic = usbTestMicActive || usbPrecisionMicActive;
    const float r = float(std::pow(2.0, 1.0 / ptsPerOctave));

    int b = 0;
    // F is the frequency of the open bin b, and E the limit up to which rows are only summed. S
    // and n hold the sum and count since the last bin was closed, and M is the frequency below
    // which bins stay 0.
    float F = kCompFirstBinHz;
    double E = 0.0, P = 0.0, S = 0.0, M = 0.0, L = 0.0, H = 0.0, D = 0.0;
    int n = 0, points = 0;
    bool T = false;
    int lineNumber = -1;

    qsizetype pos = 0;
    const qsizetype len = text.size();
    while (pos <= len) {
        qsizetype end = pos;
        while (end < len && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
        const QStringView line = QStringView(text).mid(pos, end - pos);
        pos = end + 1;
        // CR and LF each end a line, so CRLF yields an empty one; dropping it before counting
        // keeps the header line numbers the same for every line ending.
        if (line.isEmpty()) continue;
        ++lineNumber;

        // Two characters cannot hold a frequency, a separator and a level, so such short lines
        // count as header lines.
        if (line[0] == QLatin1Char('*') || line[0] == QLatin1Char(';') || line.size() <= 2) {
            if (usbMic) {
                if (lineNumber == 1) {
                    L = headerTrim(line);
                } else if (lineNumber == 2) {
                    H = headerTrim(line);
                    T = true;
                }
            }
            continue;
        }

        NumberScanner scan(line);
        double f = 0.0;
        const bool freqRead = scan.next(&f);
        // A frequency-0 row leaves M at 0, so the first real frequency sets it.
        if (freqRead && M == 0.0) M = 0.97 * f;
        if (freqRead && f == 0.0) T = true;
        const bool freqRow = freqRead && f != 0.0;
        double level = 0.0;
        // When the frequency was unreadable the scanner has not moved, so this read fails too and
        // a line of plain text is dropped here.
        if (!scan.next(&level)) {
            logf(" ** dbNotFounbd=%d, freqNotFound=%d", 0, freqRow ? 1 : 0);
            continue;
        }
        // A curve level beyond any real one is no level (sums of such would overflow the bins);
        // a trim row keeps its numbers, and the profile refuses them.
        if (freqRow && std::fabs(level) > Calibration::kMaxFileDb) {
            logf(" ** dbNotFounbd=%d, freqNotFound=%d", 0, 1);
            continue;
        }
        D = invert ? -level : level;
        if (!usbMic && T) {
            double third = 0.0;
            if (scan.next(&third)) {
                L = D;
                H = third;
            } else {
                T = false;
            }
        }
        if (!freqRow) {
            logf(" ** dbNotFounbd=%d, freqNotFound=%d", 1, 0);
            continue;
        }
        S += D;
        n += 1;
        // Rows up to E join the running sum without counting as points, so many rows inside one
        // bin do not raise the returned number.
        if (f <= E) {
            P = f;
            continue;
        }
        points += 1;
        // Possible only before bin 0 is closed, because later E equals F. Rows below the grid are
        // thus averaged into bin 0 together with the first row above it.
        if (f < F) {
            E = F;
            P = f;
            continue;
        }
        // The row that passes the bin is already in S and n, so n is at least 1. The mean is taken
        // before the loop because the loop zeroes S, and one wide step fills several bins with the
        // same mean.
        const double a = S / n;
        bool full = false;
        for (;;) {
            // Bins more than 3% below the first frequency get 0 instead of an extended level. If
            // the first row is at 10 Hz, M is 9.7: bins 0 to 5 (6.89 to 9.19 Hz) get 0, bin 6
            // (9.74 Hz) gets the row's level, and bin 7 (10.32 Hz) is left open.
            values[b] = double(F) < M ? 0.0 : a;
            // b never passes the last bin. Rows beyond the grid's end come back here, and each
            // overwrites that bin with its own level.
            if (b + 1 >= size) {
                logf("Error: too many entries, =%d, freq,=%g, currMapFreq=%g, currUserFreq=%g", b + 1, P, double(F), f);
                n = 0;
                S = 0.0;
                P = f;
                E = F;
                full = true;
                break;
            }
            b += 1;
            F = F * r;
            S = 0.0;
            if (!(f >= F)) break;
        }
        if (full) continue;
        n = 0;
        E = F;
        P = f;
    }
    if (T && trims) {
        trims->found = true;
        trims->low = L;
        trims->high = H;
    }
    // The bin still open after the last row takes the last level read, not a mean; the bins above
    // it keep what the caller put there.
    if (b < size - 1) values[b] = D;
    return points;
}

QString readTextFileDetectingEncoding(const QString& path, bool* ok, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok) *ok = false;
        if (error) *error = f.errorString();
        return {};
    }
    if (f.size() > kMaxCurveFileBytes) {
        if (ok) *ok = false;
        if (error) *error = QStringLiteral("the file is %1 bytes, more than %2").arg(f.size()).arg(kMaxCurveFileBytes);
        return {};
    }
    // The read is capped as well, in case the file grows after the size check.
    const QByteArray data = f.read(kMaxCurveFileBytes);
    if (ok) *ok = true;
    if (const auto enc = QStringConverter::encodingForData(data)) {
        QStringDecoder decoder(*enc);
        return decoder.decode(data);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    // decode() converts only when its result becomes a QString, so the explicit type matters: with
    // auto, hasError() would be asked before any byte was decoded.
    const QString text = utf8.decode(data);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(data);
}

QString publicCalPath(const QString& path) {
    const QString name = FileNames::bareName(QFileInfo(path).fileName());
    if (name.isEmpty()) return {};
    return Calibrations::caseInsensitiveFilePathInDirectory(Calibrations::calPath(), name);
}

// Only the last three components count, so a path whose leading folders have changed still finds
// its file under the present documents folder.
QString localPath(const QString& path) {
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 3) return {};
    const QString file = FileNames::bareName(parts[parts.size() - 1]);
    const QString parent = FileNames::bareName(parts[parts.size() - 2]);
    const QString grand = FileNames::bareName(parts[parts.size() - 3]);
    if (file.isEmpty() || parent.isEmpty() || grand.isEmpty()) return {};
    return Calibrations::caseInsensitiveFilePathInDirectory(platform::documentsDir() + "/" + grand + "/" + parent,
                                                            file);
}

namespace {

// Parsed curves by file, so that an activation reads a file again only when it changed.
struct CurveKey {
    QString path;
    bool invert;
    int size, ptsPerOctave;
    bool usbMic;
    // Every input that changes the parsed curve must be compared here, or two variants of one file
    // would share an entry.
    bool operator<(const CurveKey& o) const {
        return std::tie(path, invert, size, ptsPerOctave, usbMic) <
               std::tie(o.path, o.invert, o.size, o.ptsPerOctave, o.usbMic);
    }
};
struct Curve {
    platform::FileStamp stamp;
    std::vector<double> values;
    int points = 0;
    FrdHeaderTrims trims;
};
constexpr size_t kMaxCachedCurves = 32;

std::map<CurveKey, Curve>& curveCache() {
    static std::map<CurveKey, Curve> cache;
    return cache;
}

// The curve of one file; false (arrays untouched) when the file gives no text.
bool readCurve(const QString& file, double* values, double* freqs, bool invert, int size, int ptsPerOctave,
               FrdHeaderTrims* trims, int* points, QString* error) {
    if (file.isEmpty()) return false;
    // Taken before the file is read: if the file changes in between, the stored stamp is the older
    // one and the next call reads again.
    const platform::FileStamp stamp = platform::FileStamp::of(file);
    if (!stamp.exists) {
        *error = QStringLiteral("not found");
        return false;
    }
    const CurveKey key{file, invert, size, ptsPerOctave, usbTestMicActive || usbPrecisionMicActive};
    auto& cache = curveCache();
    auto it = cache.find(key);
    if (it == cache.end() || !(it->second.stamp == stamp)) {
        bool got = false;
        const QString text = readTextFileDetectingEncoding(file, &got, error);
        if (!got) return false;
        Curve c;
        c.stamp = stamp;
        c.values.assign(size_t(size), 0.0);
        std::vector<double> grid(size_t(size), 0.0);
        clearMicComptoOctaveArray(c.values.data(), grid.data(), size, ptsPerOctave);
        c.points = parseUserFrdContents(text, c.values.data(), grid.data(), invert, size, ptsPerOctave, &c.trims);
        // Clearing invalidates the iterator, which the insertion below sets anew.
        if (cache.size() >= kMaxCachedCurves) cache.clear();
        it = cache.insert_or_assign(key, std::move(c)).first;
    }
    // The cache holds no frequencies, so the caller's grid is rebuilt on each call, hits included.
    clearMicComptoOctaveArray(values, freqs, size, ptsPerOctave);
    std::copy(it->second.values.begin(), it->second.values.end(), values);
    // Without trims in the file the caller's struct keeps its earlier content.
    if (trims && it->second.trims.found) *trims = it->second.trims;
    *points = it->second.points;
    return true;
}

}  // namespace

int parseUserFrdFile(const QString& path, double* values, double* freqs, bool invert, int size, int ptsPerOctave,
                     bool useAltPaths, FrdHeaderTrims* trims) {
    if (path.size() <= 1) {
        logf("parseUserFrdFile: no frd, filepath=nil.");
        return 0;
    }
    if (!values || !freqs || size <= 0 || ptsPerOctave <= 0) return 0;
    int points = 0;
    bool got = false;
    QString error = QStringLiteral("not found");
    auto attempt = [&](const QString& file) {
        got = readCurve(file, values, freqs, invert, size, ptsPerOctave, trims, &points, &error);
    };
    // Only the file name of the path is used here: "/a/b/Mic.frd" is sought as Mic.frd in the
    // calibration folder, then as ":/Mic.txt".
    if (useAltPaths) {
        const QString local = publicCalPath(path);
        logf(" -parseUserFrdFile try local %s", qPrintable(local.isEmpty() ? path : local));
        attempt(local);
        if (!got) {
            const QString name = FileNames::bareName(QFileInfo(path).fileName());
            const QString base = FileNames::withoutExtension(name);
            if (!base.isEmpty()) {
                const QString resource = ":/" + base + ".txt";
                logf(" -parseUserFrdFile try built-in %s", qPrintable(resource));
                attempt(resource);
            }
        }
    } else {
        logf(" -parseUserFrdFile using %s", qPrintable(path));
        attempt(path);
        if (!got) {
            const QString other = localPath(path);
            logf(" -parseUserFrdFile Now try %s", qPrintable(other));
            attempt(other);
        }
    }
    if (!got) {
        logf("parseUserFrdFile; FileError for path %s: %s, not in built-ins either", qPrintable(path),
             qPrintable(error));
        return 0;
    }
    // Also 0 for a file that was read but has no usable row; the arrays have then been
    // overwritten, unlike after a failed read.
    return points;
}

int parseUserFrdFile(const QString& path, double* values, double* freqs, bool invert, FrdHeaderTrims* trims) {
    return parseUserFrdFile(path, values, freqs, invert, Calibration::kCompBins, 12, true, trims);
}

namespace {
double currentCurveAt(int index, int recalled, bool freq) {
    if (recalled || !calibrationsStore) return 0.0;
    const auto c = calibrationsStore->currentCalibration();
    if (!c) return 0.0;
    const std::vector<double>& v = freq ? c->compFreq : c->compVal;
    // The vector's own size is checked too, since a profile without a curve may hold fewer values
    // than the grid.
    if (index < 0 || index >= Calibration::kCompBins || index >= int(v.size())) return 0.0;
    return v[size_t(index)];
}
}  // namespace

double micCompFreqAt(int index, int recalled) { return currentCurveAt(index, recalled, true); }
double micCompValueAt(int index, int recalled) { return currentCurveAt(index, recalled, false); }
