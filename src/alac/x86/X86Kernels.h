// Kernels for x86-64 processors of the x86-64-v3 level (AVX2, BMI1/2,
// LZCNT, FMA, F16C, MOVBE): the level KernelLevel::kX86V3, which
// X86Kernels.cpp puts in the table and reports once it has found every one
// of those features.
#pragma once

#include <cstdint>

#include "alac/Kernels.h"

// DecodeResidualCodes compiled for the x86-64-v3 level.
int32_t DecodeResidualCodesV3(const GolombParams& params, BitReader& reader, int32_t* out, uint32_t count,
                              uint32_t chanBits);

// The predictor for 2 to 8 coefficients with the update walk computed
// without branches, in eight 32-bit lanes (AVX2), for the blocks
// LanesFitAvx2 accepts: the coefficient count is 2..8, none of the block's
// values could wrap where the step-by-step walk's do, and fewer than two
// thirds of its residuals are zero (the fixed-order loop is faster on
// near-silence). Output and final coefficients are those of
// UnpredictBlockReference.
bool LanesFitAvx2(const PredictorBlock& block, int32_t count);
void UnpredictLanesAvx2(const PredictorBlock& block, int32_t count);
void UnpredictLanePairAvx2(const PredictorBlock& first, const PredictorBlock& second, int32_t count);

// The PairToInt16 kernel with eight sample frames unmixed at a time: one
// 32-byte store for stereo, one 4-byte copy a frame in wider outputs.
void WritePairInt16Avx2(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u, const int32_t* v,
                        uint32_t mixShift, int32_t mixWeight);

// Kernels of the x86-64-v4 level (KernelLevel::kX86V4: x86-64-v3 and
// AVX-512 F, VL, BW, DQ), which X86Kernels.cpp puts in the table over the
// x86-64-v3 ones.

// UnpredictLanePairAvx2's contract and arithmetic, for pairs whose two
// blocks LanesFitAvx2 accepts: the same 256-bit steps in EVEX encodings,
// some of them masked, with 32 vector registers.
void UnpredictLanePairAvx512(const PredictorBlock& first, const PredictorBlock& second, int32_t count);
