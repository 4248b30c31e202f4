// Units and number formatting. Every format here is written without the process locale
// (QString::asprintf always uses the C rules), except localNumber, which is meant to be local.
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QRegularExpression>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

using platform::logf;

namespace {

constexpr double kFeetPerMetre = 3.2808399;
// The peak-to-peak value of a sine is this many times its RMS value.
constexpr double kPeakFactor = 2.82842712475;  // 2√2
const QString kInch = QStringLiteral("\"");

// A setting that is neither 0 nor 1 makes both this and feet() false. The functions below that
// test both then return an empty text or 0.
bool metres() { return distanceUnitsSetting.load() == 1; }
bool feet() { return distanceUnitsSetting.load() == 0; }

// The platform's integer value of a text: leading white space, an optional sign, digits up to
// the first other character; 0 without digits. Saturates instead of overflowing.
int64_t leadingInteger(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    // Steps over one sign only, so a second sign ends the number before it starts and the result
    // is 0.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t v = 0;
    // One more than the largest 32-bit value, because the negative range reaches one further:
    // "-2147483648" comes out exact, while the same digits without the sign end at 2147483647.
    constexpr int64_t kCap = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + (text[i].unicode() - u'0');
        // Capped after every digit, so the next multiplication by ten stays far inside 64 bits
        // however long the text is.
        if (v > kCap) v = kCap;
    }
    if (negative) return std::max<int64_t>(-v, std::numeric_limits<int32_t>::min());
    return std::min<int64_t>(v, std::numeric_limits<int32_t>::max());
}

int32_t saturate32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// The first decimal digit of a value (the integer part of v × 10, modulo 10).
int firstDecimalDigit(float v) {
    // The digit is cut off, not rounded: 6.27 gives 2 and 6.04 gives 0. The distance texts use
    // this to decide whether to print a decimal.
    const double tenfold = double(v) * 10.0;
    // Converting a non-finite or huge value to an integer is undefined, so such values count as
    // having no decimal.
    if (!std::isfinite(tenfold) || std::fabs(tenfold) > 1e15) return 0;
    return int(int64_t(tenfold) % 10);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Level units

double GeneratorPanel::convertToUnitsFromDb(double x, int32_t unit) const {
    // For x = 2.2, unit 1 gives 0, unit 2 gives 1.0, and units 3 and 4 both give 2.828. Unit 4 is
    // completed only in convertFromDb.
    switch (unit) {
    case 0:
        return x;
    case 1:
        return x - 2.2;
    case 2:
        return std::pow(10.0, (x - 2.2) / 20.0);
    case 3:
    case 4:
        return std::pow(10.0, (x - 2.2) / 20.0) * kPeakFactor;
    default:
        return 0.0;
    }
}

QString GeneratorPanel::convertFromDb(double x, int64_t unit) const {
    // Rejecting other units here means that the default case of the switch below stands for unit 4
    // alone.
    if (unit < 0 || unit > 4) return QString("");
    const double v = convertToUnitsFromDb(x, int32_t(unit));
    switch (unit) {
    case 0:
    case 1:
        return QString::asprintf("%6.1f", v);
    case 2:
    case 3:
        return QString::asprintf("%6.3f", v);
    default:
        // The mean of a rectified sine is its peak-to-peak value divided by pi: 2.828 becomes
        // 0.900.
        return QString::asprintf("%6.3f", v / M_PI);
    }
}

QString GeneratorPanel::unitsTextForUnit(int32_t unit) {
    // Filled on first use. The order must match the unit numbers in convertToUnitsFromDb, since
    // the number is the index.
    if (unitsTextList.isEmpty()) unitsTextList = {"dBu", "dBV", "Vrms", "Vp-p", "Vave"};
    if (unit < 0 || unit >= unitsTextList.size()) return QString("");
    return unitsTextList[unit];
}

// ---------------------------------------------------------------------------------------
// Clock times

int32_t GeneratorPanel::timeFieldToSeconds(const QString& text) {
    // The number of colons decides what the first field means: "45" is 45 seconds, "1:30" is 90
    // and "1:02:03" is 3723. Fields are not limited to 59, so "90:00" gives 5400.
    const qsizetype colons = text.count(u':');
    const QStringView t(text);
    int64_t h = 0, m = 0, s = 0;
    if (colons == 0) {
        s = leadingInteger(t);
        if (verboseLogging) logf("%s 0 :, got %d hrs, %d min, %d secs", qPrintable(text), 0, 0, int(s));
    } else if (colons == 1) {
        const qsizetype first = text.indexOf(u':');
        // The whole text can be passed because leadingInteger stops at the first colon.
        m = leadingInteger(t);
        s = leadingInteger(t.mid(first + 1));
        if (verboseLogging) logf("%s 1 :, got %d hrs, %d min, %d secs", qPrintable(text), 0, int(m), int(s));
    } else {
        // Two or more colons come here; what follows a third one is ignored, since the seconds end
        // at it.
        const qsizetype first = text.indexOf(u':');
        const qsizetype second = text.indexOf(u':', first + 1);
        h = leadingInteger(t);
        m = leadingInteger(t.mid(first + 1));
        s = second >= 0 ? leadingInteger(t.mid(second + 1)) : 0;
        if (verboseLogging) logf("%s 2 :, got %d hrs, %d min, %d secs", qPrintable(text), int(h), int(m), int(s));
    }
    // Typed text can be anything: 64-bit sums, saturated to the result's range.
    return saturate32(h * 3600 + m * 60 + s);
}

// Minutes are not carried into hours: 3661 gives "61:01", where secondsToFullTimeField gives
// "01:01:01".
QString GeneratorPanel::secondsToTimeField(int32_t s) { return QString::asprintf("%02d:%02d", s / 60, s % 60); }

QString GeneratorPanel::secondsToFullTimeField(int32_t s) {
    return QString::asprintf("%02d:%02d:%02d", s / 3600, (s % 3600) / 60, (s % 3600) % 60);
}

// Turns an offset within one day, 0 to 86399, into a clock time. The offset counts from midnight,
// or from noon if sinceNoon is set.
QString GeneratorPanel::secondsToTimeField(int32_t s, bool sinceNoon) {
    const int h = s / 3600;
    const int m = (s % 3600) / 60;
    if (clockIs24Hour) {
        // Counted from noon, 3600 gives 13:00. From 43200 on the time is past midnight, so 46800
        // gives 01:00.
        const int hour = !sinceNoon ? h : (s < 43200 ? h + 12 : h - 12);
        return QString::asprintf("%02d:%02d", hour, m);
    }
    // 46799 is the last second before the thirteenth hour, so 12 stays 12 and 13 becomes 1. Hour 0
    // is then shown as 12.
    int hour = s > 46799 ? h - 12 : h;
    if (hour == 0) hour = 12;
    // Half a day on, the other half of the clock: pm from 12:00 after midnight, am from
    // 12:00 after noon.
    const bool secondHalf = s >= 43200;
    // The two flags cancel out: 3600 is am from midnight and pm from noon, and 46800 from noon is
    // am again.
    const char* suffix = secondHalf != sinceNoon ? "pm" : "am";
    return QString::asprintf("%02d:%02d%s", hour, m, suffix);
}

QString GeneratorPanel::secondsToTimeOfDayField(int32_t s) {
    // The seconds are read as a UTC time, so no time zone shifts the hour, and whole days drop out
    // because only the time part is printed.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(s, Qt::UTC);
    return QLocale().toString(t.time(), QStringLiteral("hh:mm AP"));
}

// ---------------------------------------------------------------------------------------
// Distance, delay and temperature

float GeneratorPanel::speedOfSound() { return float(331.3 + 0.606 * delayTemperature.load()); }

float GeneratorPanel::timeToDistanceForMs(float ms) { return ms / 1000.0f * speedOfSound(); }

// Returns seconds, not milliseconds, at a fixed 343.42 m/s, the value speedOfSound gives for 20
// degrees. In metres, 343.42 gives 1.0.
float GeneratorPanel::distanceToTime(float d) {
    if (metres()) return d / 343.42f;
    // Feet: the argument is taken as a distance in feet.
    if (feet()) return float(d / kFeetPerMetre / 343.42);
    return 0.0f;
}

QString GeneratorPanel::distanceStringForMeters(float m) {
    // Up to 1.1 m the text is in millimetres, so 1.0 gives "1000 mm" and 1.5 gives "1.500 m".
    // Negative distances are below the limit and stay in millimetres.
    if (double(m) > 1.1) return QString::asprintf("%4.3f m", double(m));
    return QString::asprintf("%4.0f mm", double(m * 1000.0f));
}

QString GeneratorPanel::distanceStringForM(float m) {
    if (metres()) return distanceStringForMeters(m);
    if (!feet()) return QString();
    // Split into whole feet F and the remaining inches i. One metre is 3.281 feet, so F is 3 and i
    // is 3.37, which prints as 3' 3.4".
    const float f = m * float(kFeetPerMetre);
    const float F = std::trunc(f);
    const float i = f * 12.0f - F * 12.0f;
    if (firstDecimalDigit(i) != 0) {
        if (F == 0) return QString::asprintf("%3.1f", double(i)) + kInch;
        return QString::asprintf("%g' %3.1f", double(F), double(i)) + kInch;
    }
    // Without a decimal to show, lengths below six feet are given in inches alone, so 3 feet 4
    // inches becomes 40". From six feet on the feet are kept.
    if (F <= 5) return QString::asprintf("%3.0f", double(F * 12.0f + i)) + kInch;
    if (i == 0) return QString::asprintf("%g'", double(F));
    return QString::asprintf("%g' %2.0f", double(F), double(i)) + kInch;
}

QString GeneratorPanel::distanceInchStringForM(float m) {
    if (metres()) return distanceStringForMeters(m);
    if (!feet()) return QString();
    // Never split into feet: one metre gives 39.4". The decimal appears only if its digit is not
    // 0.
    const float i = m * float(kFeetPerMetre) * 12.0f;
    if (firstDecimalDigit(i) != 0) return QString::asprintf("%3.1f", double(i)) + kInch;
    return QString::asprintf("%3.0f", double(i)) + kInch;
}

// Any fraction of an inch is dropped before converting, so 12.9 counts as 12 and gives 0.3048.
float GeneratorPanel::inchesToM(float inches) { return float(std::trunc(inches) / 12.0 / kFeetPerMetre); }

QString GeneratorPanel::timeToDistanceStringForMs(double ms) {
    // The sign is set aside so that the split works on the magnitude, then put back on both parts:
    // -10 ms at 20 degrees gives -11' -3.2".
    const double d = std::fabs(ms) / 1000.0 * double(speedOfSound());
    const double sign = ms < 0 ? -1.0 : 1.0;
    if (metres()) return distanceStringForMeters(float(sign * d));
    if (!feet()) return QString();
    const double f = d * kFeetPerMetre;
    const double F = std::trunc(f);
    const double i = f * 12.0 - F * 12.0;
    if (F > 0) return QString::asprintf("%g' %3.1f", sign * F, sign * i) + kInch;
    return QString::asprintf("%3.1f", sign * i) + kInch;
}

// Steps the distance down to a multiple of k, in feet from one foot on and in inches below that.
// At 20 degrees 10 ms are 11 feet, which k = 5 turns into 10'. With k = 0 there is no stepping.
QString GeneratorPanel::timeToDistanceStringForMs(double ms, int64_t k) {
    const float d = float(ms / 1000.0 * double(speedOfSound()));
    if (metres()) return distanceStringForMeters(d);
    if (!feet()) return QString();
    const float f = d * float(kFeetPerMetre);
    const float F = std::trunc(f);
    if (F != 0) {
        double value = F;
        // The integer division does the stepping. The limit keeps the conversion to 64 bits
        // defined; larger values are printed without it.
        if (k != 0 && std::fabs(F) < 9.0e15f) value = double(int64_t(F) / k * k);
        return QString::asprintf("%g'", value);
    }
    double inches = double(f * 12.0f);
    // Here F is 0, so there are fewer than 12 inches and the conversion needs no limit.
    if (k != 0) inches = double(int64_t(inches) / k * k);
    return QString::asprintf("%3.1f", inches) + kInch;
}

// The argument is in Celsius whatever the setting; only the text is converted.
QString GeneratorPanel::temperatureDisplayString(double t) {
    if (distanceUnitsSetting.load() != 0) return QString::asprintf("%4.1f", t) + QChar(0x00B0) + QStringLiteral(" C");
    return QString::asprintf("%4.1f", cToF(t)) + QChar(0x00B0) + QStringLiteral(" F");
}

// Goes the other way from temperatureDisplayString: takes a value in the user's unit and returns
// Celsius.
double GeneratorPanel::normalizeTemperature(double t) { return metres() ? t : fToC(t); }

double GeneratorPanel::fToC(double x) { return (x - 32.0) * 0.5555555555555556; }

double GeneratorPanel::cToF(double x) { return x * 1.8 + 32.0; }

// ---------------------------------------------------------------------------------------
// Music and speed

QString GeneratorPanel::noteForFrequency(float hz) {
    if (noteNameArray.isEmpty()) noteNameArray = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
    QString text("");
    // No note for a frequency that has no logarithm (or one far outside any scale).
    const double x = std::isfinite(hz) && hz > 0 ? 12.0 * std::log2(double(hz) / 440.0) + 60.0 : -1.0;
    if (std::isfinite(x) && x < 1.0e6) {
        const long n = std::lround(x);
        // x counts semitones, with 440 Hz at 60, which gives "A4". The names start at A but octave
        // numbers change at C, three steps later, hence the 3: 62 is "B4" and 63 is "C5". Below
        // 12, which is "A0", the text stays empty.
        if (n >= 12) text = noteNameArray[int(n % 12)] + QString::number((n - 3) / 12);
    }
    noteName = text;
    return text;
}

QString GeneratorPanel::rpmForFrequency(float hz) {
    const float r = hz * 60.0f;
    QString text;
    // From 1000 on the value is cut to a whole number, so 2000.4 prints as 2000. The bound keeps
    // the conversion within the range of long long.
    if (r >= 1000.0f)
        text = QString::asprintf("%lld RPM", r < 9.0e18f ? (long long)r : std::numeric_limits<long long>::max());
    else
        text = QString::asprintf("%.4g RPM", double(r));
    // Shares noteName with noteForFrequency, so the member holds the text of whichever was called
    // last.
    noteName = text;
    return text;
}

// ---------------------------------------------------------------------------------------
// Local numbers and text tests

QString GeneratorPanel::localNumber(double x, int32_t decimals) {
    // Built once and kept, so a later change of the default locale does not reach it. Thousands
    // are not grouped.
    if (!localNumberFormatter) {
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        localNumberFormatter = locale;
    }
    // A negative count is treated as 0.
    const int places = std::clamp(decimals, 0, 17);
    // Written and read back with the C rules, so the value is the one printf rounded to.
    const QString printed = QString::asprintf("%#4.*f", places, x);
    bool ok = false;
    const double value = printed.trimmed().toDouble(&ok);
    if (!ok) return printed;
    QString text = localNumberFormatter->toString(value, 'f', places);
    // Decimal style: at most `decimals` fraction digits, no trailing zeros.
    const QString point = localNumberFormatter->decimalPoint();
    const qsizetype at = text.lastIndexOf(point);
    // Only a text with a fraction is trimmed, so 100 without decimals keeps its zeros. With two
    // decimals 1.50 becomes 1.5, and 2.00 loses its point as well.
    if (places > 0 && at >= 0) {
        const QString zero = localNumberFormatter->zeroDigit();
        while (text.endsWith(zero) && text.size() > at + point.size()) text.chop(zero.size());
        if (text.endsWith(point)) text.chop(point.size());
    }
    // A small negative value such as -0.04 with one decimal rounds to minus zero; the sign is
    // dropped.
    if (text == QLatin1String("-0")) text = localNumberFormatter->zeroDigit();
    return text;
}

bool GeneratorPanel::NSStringIsValidEmail(const QString& text) {
    // Compiled once. The anchored pattern must match the whole text, so surrounding spaces fail,
    // and the last part must have two to four letters.
    static const QRegularExpression
        re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}")));
    return re.match(text).hasMatch();
}

// ---------------------------------------------------------------------------------------
// Buffers

double GeneratorPanel::findMaxInBuffer(const double* buffer, int32_t n) {
    double peak = 0.0;
    if (!buffer) return peak;
    // The largest magnitude, whatever the sign. A NaN sample is passed over, because std::max
    // keeps its first argument when the comparison fails.
    for (int32_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(buffer[i]));
    return peak;
}

void GeneratorPanel::factorBuffer(double* buffer, int32_t n, double k) {
    if (!buffer) return;
    for (int32_t i = 0; i < n; ++i) buffer[i] *= k;
}

void GeneratorPanel::normalizeBuffer(double* buffer, int32_t n, const QString&) {
    if (!buffer || n <= 0) return;
    // An infinite peak is refused too, since the factor would become 0 and wipe out the finite
    // samples.
    const double peak = findMaxInBuffer(buffer, n);
    // A silent buffer has no peak to scale to: left as it is.
    if (!(peak > 0.0) || !std::isfinite(peak)) return;
    // Scales in place so that the largest magnitude becomes 0.8: a peak of 2.0 gives the factor
    // 0.4.
    factorBuffer(buffer, n, 0.8 / peak);
}

void GeneratorPanel::showMaxOfBuffer(const double* buffer, int32_t n, const QString& name) {
    // -1000 marks a missing or empty buffer in the log, which a silent one, with 0, would
    // otherwise look like.
    const double peak = (n <= 0 || !buffer) ? -1000.0 : findMaxInBuffer(buffer, n);
    logf("%s: max=%g", qPrintable(name), peak);
}

// Buffers here come from malloc/calloc.
void GeneratorPanel::freeMemory(double** buffer) {
    // Takes the address of the caller's pointer so that it can be cleared after the release; a
    // second call then does nothing.
    if (!buffer || !*buffer) return;
    std::free(*buffer);
    *buffer = nullptr;
}

void GeneratorPanel::freeMemoryFloat(float** buffer) {
    if (!buffer || !*buffer) return;
    std::free(*buffer);
    *buffer = nullptr;
}

void GeneratorPanel::freeMemorySInt16(int16_t** buffer) {
    if (!buffer || !*buffer) return;
    std::free(*buffer);
    *buffer = nullptr;
}

QString GeneratorPanel::rgbStrForColor(const ColorValue& c) {
    return QStringLiteral(" rgb ") + QString::asprintf("%1.2f %1.2f %1.2f", c.r(), c.g(), c.b());
}

// ---------------------------------------------------------------------------------------
// Guarded list access

bool GeneratorPanel::arrayHasValidItem(const QVariantList* list, int32_t index) {
    // The null test comes first, as the size is read from the list. The getters below rely on this
    // check and return an empty text, 0 or an invalid QVariant when it fails.
    return list && index >= 0 && index < list->size();
}

QString GeneratorPanel::stringAtIndex(int32_t index, const QVariantList* list) {
    if (!arrayHasValidItem(list, index)) return QString("");
    return list->at(index).toString();
}

float GeneratorPanel::floatAtIndex(int32_t index, const QVariantList* list) {
    if (!arrayHasValidItem(list, index)) return 0.0f;
    return float(platform::Defaults::doubleValue(list->at(index)));
}

// The same as floatAtIndex with the list first; mind the order of the arguments.
float GeneratorPanel::floatValueInArray(const QVariantList* list, int32_t index) { return floatAtIndex(index, list); }

int64_t GeneratorPanel::intValueInArray(const QVariantList* list, int32_t index) {
    if (!arrayHasValidItem(list, index)) return 0;
    return platform::Defaults::integerValue(list->at(index));
}

QVariant GeneratorPanel::objectInArray(const QVariantList* list, int32_t index) {
    if (!arrayHasValidItem(list, index)) return QVariant();
    return list->at(index);
}

// Sample standard deviation in two passes, mean first. For 2, 4 and 6 the mean is 4 and the
// squares add up to 8; divided by n - 1 = 2 this is 4, and the result is 2. The early return for
// fewer than two values also keeps that divisor from being 0.
double GeneratorPanel::standardDeviationFor(const QVariantList& values) {
    const qsizetype n = values.size();
    if (n < 2) return 0.0;
    double sum = 0.0;
    for (const QVariant& v : values) sum += platform::Defaults::doubleValue(v);
    const double mean = sum / double(n);
    double squares = 0.0;
    for (const QVariant& v : values) {
        const double d = platform::Defaults::doubleValue(v) - mean;
        squares += d * d;
    }
    return std::sqrt(squares / double(n - 1));
}
