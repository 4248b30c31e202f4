/*
 * Loads, limits and stores a graph's two axes through the standard settings store. Fetching and
 * saving do nothing until both level keys are named, and both derive the lock and mode keys before
 * using them. A fetch does not apply the limits, so a missing span stays 0 until the owner calls
 * limitGraphScale. The two range presets limit and save in one go.
 */
#include "core/drawing/GraphDim.h"

#include <algorithm>
#include <cmath>

#include "core/hub/SharedState.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace {
platform::Defaults& store() { return platform::Defaults::standard(); }

// A stored number that is not finite counts as missing.
float storedFloat(const QString& key) {
    const float v = store().floatForKey(key);
    return std::isfinite(v) ? v : 0.0f;
}

// A frequency from its key; a missing one becomes `missing` and is stored.
float fetchEnd(const QString& key, float missing) {
    float v = storedFloat(key);
    // 0 is what a missing or non-finite number reads as, so a frequency really stored as 0 is
    // replaced too.
    if (v == 0.0f) {
        v = missing;
        store().setFloat(key, v);
    }
    return v;
}
}  // namespace

GraphDim::GraphDim() : maxGraphDbLocal(isIPad ? 140.0f : 120.0f) {}

void GraphDim::limitGraphScale() {
    // Comparisons with NaN are false, so the range test below would let it through.
    if (std::isnan(scaleDb)) scaleDb = 10;
    if (scaleDb > maxGraphDbLocal || scaleDb < 10) {
        scaleDb = std::min(scaleDb, maxGraphDbLocal);
        if (scaleDb < 10) scaleDb = 10;
    }
    if (std::isnan(bottomDb) || bottomDb < minScale) bottomDb = minScale;
    // Runs last because it needs the final span. With a span of 60 and a maxScale of 140, a bottom
    // of 90 moves down to 60, so the top is 120.
    if (bottomDb + scaleDb > maxScale - 20) bottomDb = maxScale - 20 - scaleDb;
}

void GraphDim::limitGraphFrequencyScale(bool linear) {
    float low = lowGraphFrequency, high = highGraphFrequency;
    if (linear) {
        // The low end gives way first: 1000 to 1200 becomes 700 to 1200. The high end moves only
        // if the lower limit then leaves less than 500 between them.
        low = std::min(low, high - 500);
        low = std::min(low, maxGraphFrequency - 500);
        low = std::max(low, minGraphFrequency);
        if (high < low + 500 || high > maxGraphFrequency) high = std::max(std::min(high, maxGraphFrequency), low + 500);
    } else {
        // Here 1000 to 1500 becomes 750 to 1500. Once the low end is raised to the minimum, the
        // high end is pushed up to twice that.
        low = std::min(low, high * 0.5f);
        low = std::min(low, maxGraphFrequency * 0.5f);
        low = std::max(low, minGraphFrequency);
        high = std::min(high, maxGraphFrequency);
        high = std::max(high, low * 2);
    }
    lowGraphFrequency = low;
    highGraphFrequency = high;
}

void GraphDim::limitGraphTimeScale() { limitGraphFrequencyScale(false); }

void GraphDim::setFullDbRange() {
    // The whole scale is 180 dB by default, so the limit cuts it to maxGraphDbLocal: with 120 the
    // graph shows −40 to 80.
    scaleDb = maxScale - minScale;
    bottomDb = minScale;
    limitGraphScale();
    saveValues();
}

void GraphDim::setNormalDbRange() {
    scaleDb = 60;
    bottomDb = 20;
    limitGraphScale();
    saveValues();
}

void GraphDim::setOddNames() {
    // A scaleDbName of "main" gives "mainLock" and "mainLogLine". Changing the suffixes would
    // orphan settings already stored.
    lockName = scaleDbName + "Lock";
    logLinName = scaleDbName + "LogLine";
}

void GraphDim::fetchLevelsAndMode() {
    lockGraph = store().boolForKey(lockName);
    logLinMode = int(store().integerForKey(logLinName));
}

void GraphDim::fetchSavedValues() {
    if (!hasNames()) return;
    // Must come before fetchLevelsAndMode, which reads under the names made here.
    setOddNames();
    scaleDb = storedFloat(scaleDbName);
    bottomDb = storedFloat(bottomDbName);
    if (!lowFrequencyName.isEmpty()) lowGraphFrequency = fetchEnd(lowFrequencyName, kMinGraphFrequency);
    if (!highFrequencyName.isEmpty()) highGraphFrequency = fetchEnd(highFrequencyName, kMaxGraphFrequency);
    fetchLevelsAndMode();
}

void GraphDim::fetchSavedTimeValues() {
    if (!hasNames()) return;
    setOddNames();
    scaleDb = storedFloat(scaleDbName);
    bottomDb = storedFloat(bottomDbName);
    if (!lowFrequencyName.isEmpty()) {
        lowGraphFrequency = storedFloat(lowFrequencyName);
        // Written back even when unchanged, so a non-finite stored value is replaced by 0.
        store().setFloat(lowFrequencyName, lowGraphFrequency);
    }
    if (!highFrequencyName.isEmpty()) highGraphFrequency = fetchEnd(highFrequencyName, 1.0f);
    // Read, not written: the saved lock and mode survive a fetch.
    fetchLevelsAndMode();
}

void GraphDim::saveValues() {
    if (!hasNames()) return;
    auto& d = store();
    d.setFloat(scaleDbName, scaleDb);
    d.setFloat(bottomDbName, bottomDb);
    if (!lowFrequencyName.isEmpty()) d.setFloat(lowFrequencyName, lowGraphFrequency);
    if (!highFrequencyName.isEmpty()) d.setFloat(highFrequencyName, highGraphFrequency);
    // Saving may come without an earlier fetch, so the two names are made here as well.
    setOddNames();
    d.setBool(lockName, lockGraph);
    d.setInteger(logLinName, logLinMode);
}

void GraphDim::tellValuesComment(const QString& label) const {
    platform::logf("graphDim %s: scaleDb=%f, bottomDb=%f, lowF=%g, highF=%g", qPrintable(label), double(scaleDb),
                   double(bottomDb), double(lowGraphFrequency), double(highGraphFrequency));
}
