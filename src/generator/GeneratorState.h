#pragma once
// The two-channel generator's process-wide state (audio/engine/GeneratorSignalState.h, which the
// synthesis reads) and its loading and storing.
#include <cstdint>

#include <QString>

#include "audio/engine/GeneratorSignalState.h"

namespace GeneratorState {

// Settings keys of the fader positions, in the order of genFaderPositions.
extern const char* const kFaderKeys[8];

// Output mode as stored, taken only when it names a mode; otherwise mono.
int32_t validOutputMode(long long stored);
// Waveform 0..3 as stored, else sine; frequency mode 0..4, else third octave.
int32_t validSignalType(long long stored);
int32_t validOctaveMode(long long stored);

// Loads the generator's own keys (waveforms, modes, frequencies, phase, warble, sweep,
// faders, output mode, panel signal, pink source, speaker override) from the settings
// store; a value the synthesis cannot use reads as its default. Nothing is written back.
// Start-up runs it.
void loadFromDefaults();
// Stores every variable that has a key. The application's resign runs it.
void saveToDefaults();
// Every variable above back to the value it starts with.
void reset();
// The stored waveform of one side, as every screen loads it. The left one is the
// generator's key; a settings file that lacks it (a run that chose its waveform only in the
// panel) gives the panel's waveform.
int32_t storedSignalType(bool right);
// The left generator's waveform, as the panel chooses it: a waveform 0..3 is also stored
// under the generator's own key, which every screen loads; the surround value is not a
// waveform those screens play, and the stored one stays.
void setLeftSignalType(int32_t type);

}  // namespace GeneratorState
