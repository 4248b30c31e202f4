#pragma once
// The automatic level control's settings, kept per identifier in the settings: on/off, the
// attack and release choices and the interface's line-input range. While it is on the traffic
// light's callback steps the pass-through gain every 48 samples (slcGainStep). Main thread.
#include <cstdint>

#include <QString>

class SoundLevelControl {
public:
    // initWithId: reads the settings, sets the gain back to 1 and the floor to -90 dB.
    explicit SoundLevelControl(const QString& identifier);

    void retrieveSettingsForId(const QString& unusedIdentifier);
    void saveSettings();
    // N, then the identifier, "_", then N again.
    QString idDefaultForDefault(const QString& name) const;
    void setLevelGainMultipliers();
    void setAttenuationToDb(float db);
    void releaseAttenuation() { setAttenuationToDb(0.0f); }
    void addAttenuationDb(float) {}
    // -20 log10 of the gain; 999.9 for a gain of 0 or less.
    float attenuationDb() const;
    // The release label ("1s" .. "5m"; "--" for an index outside 0..6).
    QString timeDescription() const;

    // The step multipliers of an attack or release index (1 s outside the tables).
    static double attackStepForIndex(int32_t index);
    static double releaseStepForIndex(int32_t index);

    bool active = false;
    int32_t attackTime = 0;
    int32_t releaseTime = 0;
    int32_t inputGainRange = 0;
    float gainFactor = 0.0f;
    QString ourId;
};
