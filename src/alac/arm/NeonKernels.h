// Kernels for 32-bit ARM cores with NEON: the levels KernelLevel::kNeonOutput
// (the output stores) and KernelLevel::kNeon (also the lane walk), which
// ArmKernels.cpp reports when the kernel has NEON in the hardware
// capabilities (kNeonOutput alone on a Cortex-A9).
//
// The library is built for the baseline of 32-bit ARM distributions
// (ARMv7-A, VFPv3-D16, no NEON). A NEON kernel enables NEON for its own
// functions only, between
//     #pragma GCC push_options
//     #pragma GCC target("fpu=neon")
//     #include <arm_neon.h>
//     ...
//     #pragma GCC pop_options
// and calls nothing outside that region but its own helpers there, so that
// no shared inline function is ever emitted with NEON instructions in it.
#pragma once

#include <cstdint>

#include "alac/Kernels.h"

// The predictor for 5 to 8 coefficients with the update walk computed
// without branches in NEON lanes, for the blocks LanesFitNeon accepts: the
// bounds of LaneWalkBounds.h but for the residuals, which need none here,
// and not mostly zero residuals. In A32 builds LanesFitNeon also accepts
// such blocks of 4 coefficients, for the pair loop below; one of them that
// UnpredictLanesNeon gets alone (a single channel, or its pair's other
// channel has another count) takes the A32 fixed-order loop. Output and
// final coefficients are those of UnpredictBlockReference.
bool LanesFitNeon(const PredictorBlock& block, int32_t count);
void UnpredictLanesNeon(const PredictorBlock& block, int32_t count);
void UnpredictLanePairNeon(const PredictorBlock& first, const PredictorBlock& second, int32_t count);

#if defined(__arm__) && !defined(__thumb__)
// Both channels of a pair at 4, 6 or 8 coefficients in the same lane registers
// (A32 only), for pairs the lanes accept whose channels have the same
// coefficient count and chanBits (the channels of one element share
// chanBits); UnpredictLanePairNeon takes them where they fit.
bool PairFitsNeon(const PredictorBlock& first, const PredictorBlock& second);
void UnpredictFourPairNeon(const PredictorBlock& first, const PredictorBlock& second, int32_t count);
void UnpredictSixPairNeon(const PredictorBlock& first, const PredictorBlock& second, int32_t count);
void UnpredictEightPairNeon(const PredictorBlock& first, const PredictorBlock& second, int32_t count);
#endif

// The PairToInt16 kernel (Kernels.h): eight sample frames at a time, at any
// stride; the frames left over one at a time.
// The SingleToInt16 kernel (Kernels.h): eight samples at a time, the ones
// left over one at a time.
void WriteSingleInt16Neon(int16_t* out, uint32_t stride, uint32_t count, const int32_t* samples);

void WritePairInt16Neon(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u, const int32_t* v,
                        uint32_t mixShift, int32_t mixWeight);
