// The adaptive predictor and the running sum run backwards: from the
// samples a channel must decode to, the residuals that rebuild them.
#pragma once

#include <cstdint>

// Residuals that the decoder's predictor turns back into `samples` (n
// values, each fitting chanBits bits) with the given starting coefficients,
// which are updated exactly as the decoder updates them. Every residual
// fits chanBits bits. Returns true when some prediction's sum of products
// (plus its rounding term) passed 32 bits, where the format's wrap-around
// decides the result.
bool InvertPredictor(const int32_t* samples, int32_t* residuals, uint32_t n, int16_t* coefs,
                     uint32_t coefCount, uint32_t chanBits, uint32_t quantShift);

// Values whose running sum (each reduced to chanBits) is `sums`, in place.
void InvertRunningSum(int32_t* sums, uint32_t n, uint32_t chanBits);
