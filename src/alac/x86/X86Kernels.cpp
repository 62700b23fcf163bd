/*
 * Overwrites the lane, residual code and 16-bit pair kernels, testing no processor feature itself.
 */
#include "alac/x86/X86Kernels.h"

void UseX86V3Kernels(AlacKernels& kernels) {
    kernels.lanes = LaneKernels{&LanesFitAvx2, &UnpredictLanesAvx2, &UnpredictLanePairAvx2};
    kernels.residualCodes = &DecodeResidualCodesV3;
    kernels.pairToInt16 = &WritePairInt16Avx2;
}
