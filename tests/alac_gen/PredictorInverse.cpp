#include "alac_gen/PredictorInverse.h"

#include "alac_gen/GenArithmetic.h"

using namespace gen;

namespace {

// The coefficient walk after sample i, on the residual e the decoder reads:
// from the oldest sample of the window to the newest, each coefficient
// moved by the sign of its sample's distance from `top`, until the walk has
// used up e.
void UpdateCoefs(const int32_t* window, int32_t top, int32_t e, int16_t* coefs, uint32_t coefCount,
                 uint32_t quantShift) {
    if (e == 0) return;
    const bool positive = e > 0;
    for (uint32_t w = 1; w <= coefCount; ++w) {
        const int32_t delta = Sub(top, window[w - 1]);
        const int32_t sign = Sign(delta);
        int16_t& coef = coefs[coefCount - w];
        const int32_t scaled = Mul(positive ? sign : -sign, delta) >> quantShift;
        coef = int16_t(uint16_t(uint16_t(coef) + uint16_t(positive ? -sign : sign)));
        e = Sub(e, Mul(int32_t(w), scaled));
        if (positive ? e <= 0 : e >= 0) break;
    }
}

}  // namespace

bool InvertPredictor(const int32_t* samples, int32_t* residuals, uint32_t n, int16_t* coefs,
                     uint32_t coefCount, uint32_t chanBits, uint32_t quantShift) {
    if (n == 0) return false;
    residuals[0] = samples[0];
    if (coefCount == 0) {
        for (uint32_t j = 1; j < n; ++j) residuals[j] = samples[j];
        return false;
    }
    // Count 31 is a first-order running sum; the others warm up the same way
    // over their first coefCount samples.
    const uint32_t warmUp = coefCount == 31 ? n - 1 : (coefCount < n - 1 ? coefCount : n - 1);
    for (uint32_t j = 1; j <= warmUp; ++j) residuals[j] = Reduce(Sub(samples[j], samples[j - 1]), chanBits);
    if (coefCount == 31 || n <= coefCount + 1) return false;

    const int32_t half = quantShift == 0 ? 0 : int32_t(1u << (quantShift - 1));
    bool wrapped = false;
    for (uint32_t i = coefCount + 1; i < n; ++i) {
        const int32_t top = samples[i - coefCount - 1];
        int32_t sum = 0;
        int64_t exact = half;
        for (uint32_t k = 0; k < coefCount; ++k) {
            const int32_t distance = Sub(samples[i - 1 - k], top);
            sum = Add(sum, Mul(coefs[k], distance));
            exact += int64_t{coefs[k]} * distance;
        }
        if (exact != int64_t{Add(sum, half)}) wrapped = true;
        const int32_t prediction = Add(top, Add(sum, half) >> quantShift);
        const int32_t e = Reduce(Sub(samples[i], prediction), chanBits);
        residuals[i] = e;
        UpdateCoefs(samples + i - coefCount, top, e, coefs, coefCount, quantShift);
    }
    return wrapped;
}

void InvertRunningSum(int32_t* sums, uint32_t n, uint32_t chanBits) {
    for (uint32_t j = n; j-- > 1;) sums[j] = Reduce(Sub(sums[j], sums[j - 1]), chanBits);
}
