#pragma once
// The automatic level control's settings, kept per identifier in the settings: on/off, the
// attack and release choices and the interface's line-input range. While it is on the traffic
// light's callback steps the pass-through gain every 48 samples (slcGainStep). Main thread.
#include <cstdint>

#include <QString>
#include <QStringList>

#include "platform/Dispatch.h"

class SoundLevelControl {
public:
    // initWithId: reads the settings, sets the gain back to 1 and the floor to -90 dB.
    explicit SoundLevelControl(const QString& identifier);
    ~SoundLevelControl() { pbxSetup_.cancel(); }
    SoundLevelControl(const SoundLevelControl&) = delete;
    SoundLevelControl& operator=(const SoundLevelControl&) = delete;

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
    // The release label ("1s" .. "2m"; "--" for an index outside 0..6).
    QString timeDescription() const;
    // The release labels by index, as the setup screen's segments show them.
    static QStringList releaseLabels();
    // Sets the interface up for the control 1 s later: the left input for the microphone, the
    // outputs in mode 1, the line range of the control and the volume control off.
    void setupPbx();

    // The step multipliers of an attack or release index (1 s outside the tables).
    static double attackStepForIndex(int32_t index);
    static double releaseStepForIndex(int32_t index);

    bool active = false;
    int32_t attackTime = 0;
    int32_t releaseTime = 0;
    int32_t inputGainRange = 0;
    float gainFactor = 0.0f;
    QString ourId;

private:
    platform::DelayedCall pbxSetup_;
};
