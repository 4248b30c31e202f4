#include "audio/engine/InputSums.h"

// The values of the definitions in the header.
void resetInputSums() {
    for (auto* v : {&inputSumSquares, &inputSumSquaresRight, &inputSampleCount, &barSampleCount, &inputRmsSmoothed,
                    &inputRmsSmoothedRight, &inputLevelDb, &inputLevelDbRight, &splBlockSumSquares,
                    &splTimeWeightedMeanSquare, &splFastMeanSquare, &splPeakMeanSquare, &splMaxBlockMeanSquare})
        *v = 0.0;
    for (auto* v : {&clipHoldTicks, &rangeChangeSettleTicks, &splBlockSumCount, &splBlockSampleCount, &splRestartBlocks})
        *v = 0;
    barSmoothNewWeight = 0.5;
    barSmoothOldWeight = 0.5;
    splSamplesPerBlock = 49;
    splClosedBlocks = 0;
}
