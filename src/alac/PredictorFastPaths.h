// Fixed-order loops of the predictor, for the common coefficient counts.
#pragma once

#include <cstdint>

// The adaptive part of the predictor for exactly 4 or 8 coefficients, from
// sample coefCount + 1 on: output[0..coefCount] already hold the warm-up,
// count > coefCount + 1 and chanBits is 1..32. Output and final coefficients
// are those of UnpredictBlockReference.
void UnpredictOrder4(const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs,
                     int32_t chanBits, int32_t quantShift);
void UnpredictOrder8(const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs,
                     int32_t chanBits, int32_t quantShift);
