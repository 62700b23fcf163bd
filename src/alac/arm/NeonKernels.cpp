/*
 * Replaces only the lane and 16-bit output kernels; fixedOrder and other entries keep their
 * earlier values.
 */
#include "alac/arm/NeonKernels.h"

void UseNeonKernels(AlacKernels& kernels) {
    kernels.lanes = LaneKernels{&LanesFitNeon, &UnpredictLanesNeon, &UnpredictLanePairNeon};
    kernels.pairToInt16 = &WritePairInt16Neon;
    kernels.singleToInt16 = &WriteSingleInt16Neon;
}
