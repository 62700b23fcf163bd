// Where the lane form of the predictor's update walk (the x86 and NEON
// kernels) gives exactly the step-by-step walk, and where it pays off.
//
// The lanes decide every step of a walk at once: step w runs exactly when
// |e| is larger than the amount the steps before it take, which holds only
// while none of the walk's running values wraps. With samples of at most 25
// bits every difference d has |d| < 2^25; the weights of steps 1..7 add up to
// 28, so the amount walked stays below 28 * 2^25 < 2^30, and |e| <= 2^30
// keeps e minus that amount inside 32 bits. Coefficients are 16-bit and wrap
// in the plain loop; each moves by at most 1 per sample, so none can wrap
// while |c| + count <= 32767. Real streams are far inside all three bounds
// (16-bit stereo has 17-bit samples, 24-bit stereo 25-bit ones). A walk
// that compares |e| as an unsigned magnitude needs no bound on e: the
// amount stays below 2^30, so from there on every step runs, as in the
// step-by-step walk, whose e neither crosses 0 nor wraps on the way.
#pragma once

#include <cstdint>

#include "alac/Predictor.h"

namespace lane_walk {

constexpr int32_t kMaxCoefs = 8;
constexpr int32_t kMaxWidth = 25;
constexpr uint32_t kMaxResidualMagnitude = 1u << 30;
constexpr int32_t kCoefLimit = 32767;

// What the lanes need to know of a block's residuals.
struct ResidualSummary {
    uint32_t largest;  // largest magnitude, INT_MIN counting as 2^31
    int32_t zeros;
};

// The first predicted sample has output[0], the unreduced first residual,
// as its top, outside the bounds above: the lanes start after it, at sample
// coefCount + 2 at the earliest.
inline int32_t FirstLaneSample(int32_t coefCount) { return coefCount + 2; }

// Whether the block's width, coefficient count, coefficients and length
// allow the lanes from sample start on.
inline bool ShapeFits(const PredictorBlock& block, int32_t count, int32_t start) {
    const int32_t n = block.coefCount;
    if (n < 2 || n > kMaxCoefs || count <= start || block.chanBits > kMaxWidth) return false;
    int32_t largestCoef = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t c = block.coefs[j];
        const int32_t magnitude = c < 0 ? -c : c;
        largestCoef = magnitude > largestCoef ? magnitude : largestCoef;
    }
    return count <= kCoefLimit - largestCoef;
}

// Whether residuals from the lanes' first sample on, summarised, allow them
// and make them worth it: the fixed-order loop skips the walk after a zero
// residual, so it is the faster one for silence and near-silence, while the
// lanes always walk.
inline bool ResidualsFit(const ResidualSummary& summary, int32_t laneSamples) {
    if (summary.zeros > laneSamples / 3 * 2) return false;
    return summary.largest <= kMaxResidualMagnitude;
}

}  // namespace lane_walk
