// The predictor loop for 2 to 8 coefficients with the update walk computed
// without branches, in eight 32-bit lanes (x86-64 with AVX2 and BMI2).
#pragma once

#include <cstdint>

#include "alac/Predictor.h"

// The adaptive part of the predictor from sample coefCount + 1 on, as
// FixedOrderLoop does it (output[0..coefCount] hold the warm-up,
// count > coefCount + 1, chanBits 1..32), when this processor and this block
// allow it. Returns false, having changed nothing, when it does not apply:
// no AVX2 or BMI2, a coefficient count outside 2..8, a block whose values
// could wrap where the step-by-step walk's do, or one with mostly zero
// residuals, which the fixed-order loop makes faster (see BlockFitsLanes);
// the caller then runs the fixed-order loop. Output and final coefficients are those of
// UnpredictBlockReference.
bool UnpredictWithVectorWalk(const PredictorBlock& block, int32_t count);

// The same for the two channels of a pair at once; false, with nothing
// changed, unless it applies to both.
bool UnpredictPairWithVectorWalk(const PredictorBlock& first, const PredictorBlock& second,
                                 int32_t count);
