// The predictor loop for 2 to 8 coefficients with the update walk computed
// without branches, in eight 32-bit lanes (x86-64 with AVX2 and BMI2).
#pragma once

#include <cstdint>

#include "alac/Predictor.h"

// Whether the lanes can make this block: the adaptive part of the
// predictor from sample coefCount + 1 on, as FixedOrderLoop does it
// (output[0..coefCount] hold the warm-up, count > coefCount + 1, chanBits
// 1..32). Not when this processor lacks AVX2 or BMI2, the coefficient count
// is outside 2..8, the block's values could wrap where the step-by-step
// walk's do, or most of its residuals are zero, which the fixed-order loop
// makes faster (see BlockFitsLanes). Reads the block, changes nothing.
bool VectorWalkApplies(const PredictorBlock& block, int32_t count);

// The lanes for a block they apply to. Output and final coefficients are
// those of UnpredictBlockReference.
void UnpredictWithVectorWalk(const PredictorBlock& block, int32_t count);

// The same for the two channels of a pair at once, both of which the lanes
// apply to.
void UnpredictPairWithVectorWalk(const PredictorBlock& first, const PredictorBlock& second,
                                 int32_t count);
