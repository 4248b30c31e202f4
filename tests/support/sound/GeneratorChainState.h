#pragma once
// The generator's signal chain as a new process has it: the generator's variables, the
// oscillators, both pink sources, the filters, the level sums, and the audio and accessory
// state the render callback reads.
#include "audio/accessory/AccessoryState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/Synthesis.h"
#include "generator/GeneratorState.h"
#include "audio/engine/PinkNoise.h"

inline void resetGeneratorChain() {
    resetAudioState();
    resetAccessoryState();
    resetInputSums();
    resetFilterStates();
    GeneratorState::reset();
    resetSynthesisState();
    resetPinkNoiseState();
}
