// Adaptive linear predictor: rebuilds one channel's samples from residuals.
#pragma once

#include <cstdint>

#include "alac/Kernels.h"

// output[i] = prediction + residuals[i]; coefs[0..coefCount) are adapted in
// place. coefCount 0 copies, 31 is a running sum. chanBits 1..32 (other
// widths reduce every sample after the first to 0), quantShift 0..15 (a
// 4-bit field; up to 31 is still computed). A coefCount or quantShift outside
// 0..31 writes nothing. residuals and output may be the same array (each
// residual is read before its sample is written), not overlapping otherwise.
// The loops are the kernels'.
void UnpredictBlock(const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs,
                    int32_t coefCount, int32_t chanBits, int32_t quantShift,
                    const AlacKernels& kernels = Kernels());

// One channel's block, with the arguments of UnpredictBlock.
struct PredictorBlock {
    const int32_t* residuals;
    int32_t* output;
    int16_t* coefs;
    int32_t coefCount;
    int32_t chanBits;
    int32_t quantShift;
};

// UnpredictBlock with the arguments of one record.
inline void UnpredictBlock(const PredictorBlock& block, int32_t count,
                           const AlacKernels& kernels = Kernels()) {
    UnpredictBlock(block.residuals, block.output, count, block.coefs, block.coefCount, block.chanBits,
                   block.quantShift, kernels);
}

// The two channels of a pair, each exactly as UnpredictBlock makes it; both
// have count samples. Faster than two calls where the channels can be made
// side by side.
void UnpredictBlockPair(const PredictorBlock& first, const PredictorBlock& second, int32_t count,
                        const AlacKernels& kernels = Kernels());

// The plain, unspecialised loop; the fast paths are checked against it.
void UnpredictBlockReference(const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs,
                             int32_t coefCount, int32_t chanBits, int32_t quantShift);

// Keeps the low chanBits bits and sign-extends; widths outside 1..32 give 0
// (32 leaves the value unchanged).
int32_t ReduceToWidth(int32_t value, int32_t chanBits);
