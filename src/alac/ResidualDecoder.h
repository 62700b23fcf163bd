// Adaptive Golomb-Rice decoding of one channel's prediction residuals.
#pragma once

#include <cstdint>

#include "alac/BitReader.h"
#include "alac/Kernels.h"

struct GolombParams {
    uint32_t history;      // starting history (initialHistory)
    uint32_t historyMult;  // this channel's history multiplier
    uint32_t kLimit;       // largest Rice parameter
    uint32_t kMask;        // 2^kLimit - 1, all ones for kLimit >= 32
};

// Decodes count residuals into out; on return the reader stands after the
// last bit used (also on failure). chanBits is the width of an escaped raw
// value. Returns kAlacOk or kAlacBadData. The codes are read by the
// kernels' residualCodes loop.
int32_t DecodeResiduals(const GolombParams& params, BitReader& reader, int32_t* out, uint32_t count,
                        int32_t chanBits, const AlacKernels& kernels = Kernels());

// The portable ResidualCodeLoop.
int32_t DecodeResidualCodesPortable(const GolombParams& params, BitReader& reader, int32_t* out,
                                    uint32_t count, uint32_t chanBits);
