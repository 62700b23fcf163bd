// Fixed-order loops of the predictor, one for every coefficient count 1..30.
#pragma once

#include <cstdint>

// The adaptive part of the predictor for a fixed number of coefficients, from
// sample coefCount + 1 on: output[0..coefCount] already hold the warm-up,
// count > coefCount + 1 and chanBits is 1..32. Output and final coefficients
// are those of UnpredictBlockReference.
using FixedOrderLoop = void (*)(const int32_t* residuals, int32_t* output, int32_t count,
                                int16_t* coefs, int32_t chanBits, int32_t quantShift);

// The loop for coefCount 1..30.
FixedOrderLoop FixedOrderLoopFor(int32_t coefCount);
