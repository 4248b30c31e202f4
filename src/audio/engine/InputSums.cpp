/*
 * Puts the measurement sums back to their starting values through one object that covers them all.
 * Not all of these are zero: the smoothing weights return to 0.5 and splSamplesPerBlock to 49.
 */
#include "audio/engine/InputSums.h"

#include "platform/InitialValues.h"

namespace {
// A new sum is reset only if it is listed here. sumsSteps is not: clearing it during a SumsStep
// would unbalance its count.
const platform::InitialValues initial(inputSumSquares, inputSumSquaresRight, inputSampleCount, barSampleCount,
                                      clipHoldTicks, inputRmsSmoothed, inputRmsSmoothedRight, inputLevelDb,
                                      inputLevelDbRight, rangeChangeSettleTicks, barSmoothNewWeight, barSmoothOldWeight,
                                      splBlockSumSquares, splBlockSumCount, splBlockSampleCount, splSamplesPerBlock,
                                      splTimeWeightedMeanSquare, splFastMeanSquare, splPeakMeanSquare,
                                      splMaxBlockMeanSquare, splRestartBlocks, splClosedBlocks);
}  // namespace

void resetInputSums() { initial.restore(); }
