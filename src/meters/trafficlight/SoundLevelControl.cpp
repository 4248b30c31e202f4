/*
 * Keeps one control's attack, release, input gain and active settings under keys built from its
 * identifier, and turns the two time indexes into smoothing steps. Indexes are plain integers,
 * while the steps, gain and floor are atomics that another thread can read without a lock. Loading
 * and saving both end in setLevelGainMultipliers, so the steps follow the indexes. The accessory
 * is set up separately, by a delayed call.
 */
#include "meters/trafficlight/SoundLevelControl.h"

#include <cmath>

#include "audio/accessory/Ploverbox.h"
#include "audio/accessory/AccessoryState.h"
#include "meters/trafficlight/TrafficLightState.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace {
constexpr double kOneSecondStep = 0.000999500166624978;
// Each step is 1 - e^(-1 ms / tau).
constexpr double kReleaseSteps[] = {kOneSecondStep,        0.0004998750208310421,  0.00019998000133303329,
                                    9.999500016699692e-05, 4.9998750020985305e-05, 1.6666527778985696e-05,
                                    8.33329861105181e-06};
// By the same formula the first entry is 1 - e^(-1/10), a time constant of 10 ms, and the last is
// 1 - e^(-1/500), or 500 ms.
constexpr double kAttackSteps[] = {0.09516258196403904,  0.048770575499284985, 0.01980132669324397,
                                   0.009950166250832004, 0.00399201065600896,  0.001998001332667032};
// The labels name the time constants of kReleaseSteps.
const char* const kReleaseLabels[] = {"1s", "2s", "5s", "10s", "20s", "1m", "2m"};
}  // namespace

SoundLevelControl::SoundLevelControl(const QString& identifier) : ourId(identifier) {
    // The keys are built from ourId, which the initialiser list has set by now. A 0 dB attenuation
    // then starts the gain at 1.0.
    retrieveSettingsForId(identifier);
    setAttenuationToDb(0.0f);
    setLevelGainMultipliers();
    slcFloorDb.store(-90.0f, std::memory_order_relaxed);
}

// The name appears twice: for identifier "X", "SlcActiveDefault" becomes
// "SlcActiveDefaultX_SlcActiveDefault". Settings already saved are found only under this exact
// form.
QString SoundLevelControl::idDefaultForDefault(const QString& name) const { return name + ourId + "_" + name; }

// The argument is not used; the keys follow ourId.
void SoundLevelControl::retrieveSettingsForId(const QString&) {
    platform::Defaults& d = platform::Defaults::standard();
    attackTime = int32_t(d.integerForKey(idDefaultForDefault("SlcAttackDefault")));
    releaseTime = int32_t(d.integerForKey(idDefaultForDefault("SlcReleaseDefault")));
    inputGainRange = int32_t(d.integerForKey(idDefaultForDefault("SlcInputGainDefault")));
    active = d.boolForKey(idDefaultForDefault("SlcActiveDefault"));
    platform::logf("SLC retrieve: active=%d, pbxRagnge=%d", int(active), int(inputGainRange));
    setLevelGainMultipliers();
}

void SoundLevelControl::saveSettings() {
    platform::Defaults& d = platform::Defaults::standard();
    d.setInteger(idDefaultForDefault("SlcAttackDefault"), attackTime);
    d.setInteger(idDefaultForDefault("SlcReleaseDefault"), releaseTime);
    d.setInteger(idDefaultForDefault("SlcInputGainDefault"), inputGainRange);
    d.setInteger(idDefaultForDefault("SlcActiveDefault"), active ? 1 : 0);
    platform::logf("SLC save: active=%d, pbxRagnge=%d", int(active), int(inputGainRange));
    setLevelGainMultipliers();
}

double SoundLevelControl::attackStepForIndex(int32_t index) {
    // The bound 6 is the length of kAttackSteps; an index outside it, such as -1 or 6, gets the
    // one-second step.
    return index >= 0 && index < 6 ? kAttackSteps[index] : kOneSecondStep;
}

double SoundLevelControl::releaseStepForIndex(int32_t index) {
    // Index 0 needs no case of its own, as the fallback equals the table's first entry.
    return index >= 1 && index <= 6 ? kReleaseSteps[index] : kOneSecondStep;
}

// Changing attackTime or releaseTime has no effect on the steps until this runs. The two stores
// are relaxed and independent, so a reader may briefly see one new step with one old.
void SoundLevelControl::setLevelGainMultipliers() {
    slcReleaseStep.store(releaseStepForIndex(releaseTime), std::memory_order_relaxed);
    slcAttackStep.store(attackStepForIndex(attackTime), std::memory_order_relaxed);
}

void SoundLevelControl::setAttenuationToDb(float db) {
    slcGain.store(std::pow(10.0, double(db) / 20.0), std::memory_order_relaxed);
}

float SoundLevelControl::attenuationDb() const {
    const double g = slcGain.load(std::memory_order_relaxed);
    // A gain of zero has no logarithm, so 999.9 stands for full attenuation. Otherwise a cut reads
    // positive: a gain of 0.5 gives about 6.02 dB.
    if (g <= 0.0) return 999.9f;
    return float(-20.0 * std::log10(g));
}

QString SoundLevelControl::timeDescription() const {
    return releaseTime >= 0 && releaseTime <= 6 ? kReleaseLabels[releaseTime] : "--";
}

QStringList SoundLevelControl::releaseLabels() {
    QStringList labels;
    for (const char* l : kReleaseLabels) labels << l;
    return labels;
}

void SoundLevelControl::setupPbx() {
    if (!interface2Present.load(std::memory_order_relaxed)) return;
    // A pending set-up is dropped first, so repeated calls lead to a single run, one second after
    // the last.
    pbxSetup_.cancel();
    // The control is owned by its screen; a control gone within the second sets nothing up.
    pbxSetup_ = platform::afterDelay(1.0, [this] {
        // Presence is tested again because the accessory may have gone during the delay.
        // inputGainRange is also read at this point, so a change made within the second is the one
        // sent.
        if (interfaceAccessoryPresent.load(std::memory_order_relaxed)) {
            Ploverbox::configureLeftInput(false);
            Ploverbox::setOutputStereoMode(1);
            Ploverbox::setLineInputGain(inputGainRange);
            Ploverbox::enableVolumeControl(false);
        }
        platform::logf("SLC setupPBX: active=%d, pbxRagnge=%d", int(active), int(inputGainRange));
    });
}
