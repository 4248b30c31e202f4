/*
 * Turns numbers and typed text into values the generator accepts, and turns its values back into
 * display text. Nothing here keeps state, so the functions may be called in any order. Where a
 * caller needs to tell bad input from a real value, the result is none; the two burst functions
 * answer 0 instead, since 0 already means off. Typed levels pass through parseNumber before they
 * are limited.
 */
#include "generator/screen/GenControlMath.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/LevelConversions.h"

namespace genctl {

// Position 0.5 asks for -30 dB, a factor of about 0.032; position 0 is -60 dB, which is 0.001 and
// not silence.
double faderLevel(double position) { return dbToLevelFactor(0, 60.0 * position - 60.0); }

std::optional<double> peerLevel(double level) {
    if (!std::isfinite(level)) return std::nullopt;
    return std::clamp(level, 0.0, 1.0);
}

double faderPositionForLevel(double level) {
    double db = level > 0.0 ? 20.0 * std::log10(level) : -90.0;
    db = std::max(db, -60.0);
    return (db + 60.0) / 60.0;
}

std::optional<double> typedPhase(double p) {
    if (!std::isfinite(p)) return std::nullopt;
    // 190 becomes -170, the same angle, but 361 gives 0 and not 1.
    if (p < -360.0 || p > 360.0) return 0.0;
    if (p > 180.0) return p - 360.0;
    if (p < -180.0) return p + 360.0;
    return p;
}

double burstPeriod(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) return 0.0;
    return std::min(seconds, kMaxBurstPeriodSeconds);
}

double burstOnMs(double ms) {
    if (!std::isfinite(ms) || ms < 0.0) return 0.0;
    return std::min(ms, kMaxBurstOnMs);
}

std::optional<double> sweepFrequency(double hz, double maxFrequency) {
    if (!std::isfinite(hz)) return std::nullopt;
    // std::clamp needs low <= high, so the inner max covers a maximum below 5.
    return std::clamp(hz, 5.0, std::max(5.0, maxFrequency));
}

std::optional<double> sweepSeconds(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    return std::clamp(seconds, 0.5, 1000.0);
}

QString sweepPresetTitle(double lowHz, double highHz, double seconds) {
    // Limited before the cast, because converting a double outside int's range is undefined.
    auto whole = [](double v) { return std::isfinite(v) ? int(std::clamp(v, -2e9, 2e9)) : 0; };
    return QString::asprintf("%d-%dHz %ds", whole(lowHz), whole(highHz), whole(seconds));
}

std::optional<double> parseNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        // Leading number with a unit after it ("1000 Hz", "4 s", "+6 dBFS").
        const QString t = text.trimmed();
        int end = 0;
        while (end < t.size() && (t[end].isDigit() || t[end] == '.' || t[end] == '-' || t[end] == '+' ||
                                  ((t[end] == 'e' || t[end] == 'E') && end > 0)))
            ++end;
        // "1000 Hz" stops at the space with end = 4; "abc" leaves an empty string, which fails to
        // convert.
        const double w = t.left(end).toDouble(&ok);
        if (!ok || !std::isfinite(w)) return std::nullopt;
        return w;
    }
    return v;
}

QString outputLevelText(double level, int signalType) {
    // Written as a negated comparison so that NaN takes this branch too.
    if (!(level > 0.0)) return QStringLiteral("- dBFS");
    const double db = double(20.0f * std::log10(float(level)));
    return QString::asprintf("%4.2f ", db) + outputLevelUnit(signalType);
}

QString outputLevelUnit(int signalType) { return signalType > 1 ? QStringLiteral("dB gain") : QStringLiteral("dBFS"); }

QString outputLevelToolTip() {
    return QStringLiteral(
        "Output level: a tone's peak in dBFS; for noise the generator's gain "
        "(the noise itself plays below full scale)");
}

std::optional<double> typedOutputLevelDb(const QString& text) {
    const auto db = parseNumber(text);
    if (!db) return std::nullopt;
    return std::clamp(*db, -60.0, 0.0);
}

}  // namespace genctl
