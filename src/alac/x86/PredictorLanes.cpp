// The predictor's lane walk for x86-64 with AVX2 (see X86Kernels.h).
#include <immintrin.h>

#include "alac/LaneWalkBounds.h"
#include "alac/Predictor.h"
#include "alac/PredictorFastPaths.h"
#include "alac/x86/X86Kernels.h"

// Decides whether a block suits the eight-lane walk, and runs that walk for one channel or a pair.
// The check looks at the block's shape, then at the largest magnitude and the zero count of its
// residuals; the entry points don't repeat it. They choose a template by coefficient count, let
// the fixed-order loop make the first samples, step the lanes over the rest and write the
// coefficients back.
#define ZELKALAC_LANE_TARGET "avx2,bmi2"
#define ZELKALAC_LANE_EVEX 0
#include "alac/x86/LaneChannel.h"

namespace {

using lane_walk::ResidualSummary;

[[gnu::target("avx2,bmi2")]] ResidualSummary SummariseResiduals(const int32_t* values, int32_t count) {
    __m256i worst = _mm256_setzero_si256();
    __m256i zeroCounts = _mm256_setzero_si256();  // minus the zeros seen, per lane
    int32_t j = 0;
    for (; j + kLanes <= count; j += kLanes) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + j));
        // abs leaves INT_MIN as 0x80000000, which the unsigned max keeps
        worst = _mm256_max_epu32(worst, _mm256_abs_epi32(v));
        zeroCounts = _mm256_add_epi32(zeroCounts, _mm256_cmpeq_epi32(v, _mm256_setzero_si256()));
    }
    alignas(32) uint32_t largest[kLanes];
    alignas(32) int32_t zeros[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(largest), worst);
    _mm256_store_si256(reinterpret_cast<__m256i*>(zeros), zeroCounts);
    ResidualSummary summary{0, 0};
    for (int L = 0; L < kLanes; ++L) {
        summary.largest = largest[L] > summary.largest ? largest[L] : summary.largest;
        // A matching lane compares as -1, so subtracting adds: lanes of -2 and -1 give 3 zeros.
        summary.zeros -= zeros[L];
    }
    for (; j < count; ++j) {
        // Negated as unsigned, so INT_MIN gives 0x80000000, as in the lanes, without signed
        // overflow.
        const uint32_t magnitude = values[j] < 0 ? 0u - uint32_t(values[j]) : uint32_t(values[j]);
        summary.largest = magnitude > summary.largest ? magnitude : summary.largest;
        summary.zeros += values[j] == 0;
    }
    return summary;
}

template <bool kWide>
[[gnu::target("avx2,bmi2")]] void UnpredictLanes(const PredictorBlock& block, int32_t count) {
    // Must come before the channel is built: its constructor loads the window from the output
    // below start.
    const int32_t start = StartWithFixedOrder(block);
    LaneChannel<kWide> channel(block, start);
    for (int32_t i = start; i < count; ++i) channel.Step(i);
    // The last sample's moves are still pending in the lanes until this applies them.
    channel.Finish();
}

// The two channels of a pair are independent chains, each waiting on its
// own latencies; stepping them side by side keeps the processor busy.
template <bool kWideA, bool kWideB>
[[gnu::target("avx2,bmi2")]] void UnpredictLanePair(const PredictorBlock& a, const PredictorBlock& b,
                                                    int32_t count) {
    int32_t i = StartWithFixedOrder(a);
    int32_t j = StartWithFixedOrder(b);
    LaneChannel<kWideA> first(a, i);
    LaneChannel<kWideB> second(b, j);
    // At most one of these two loops runs, bringing both channels to one index: from starts 5 and
    // 9, first makes 5 to 8 alone. Neither tests count, which must be no less than the later
    // start.
    for (; i < j; ++i) first.Step(i);
    for (; j < i; ++j) second.Step(j);
    for (; i < count; ++i) {
        first.Step(i);
        second.Step(i);
    }
    first.Finish();
    second.Finish();
}

// Lane 0 is unused, so 4 coefficients fill lanes 1 to 3 and a fifth needs lane 4, in the upper
// half.
bool IsWide(const PredictorBlock& block) { return block.coefCount > 4; }

}  // namespace

// The lanes use AVX2, and BMI2's flag-free shifts for the scalar part.
bool LanesFitAvx2(const PredictorBlock& block, int32_t count) {
    const int32_t start = lane_walk::FirstLaneSample(block.coefCount);
    if (!lane_walk::ShapeFits(block, count, start)) return false;
    const int32_t laneSamples = count - start;
    // Residuals before start are left out, as the fixed-order loop handles those.
    return lane_walk::ResidualsFit(SummariseResiduals(block.residuals + start, laneSamples), laneSamples);
}

void UnpredictLanesAvx2(const PredictorBlock& block, int32_t count) {
    if (IsWide(block)) UnpredictLanes<true>(block, count);
    else UnpredictLanes<false>(block, count);
}

void UnpredictLanePairAvx2(const PredictorBlock& a, const PredictorBlock& b, int32_t count) {
    if (IsWide(a) && IsWide(b)) UnpredictLanePair<true, true>(a, b, count);
    else if (IsWide(a)) UnpredictLanePair<true, false>(a, b, count);
    else if (IsWide(b)) UnpredictLanePair<false, true>(a, b, count);
    else UnpredictLanePair<false, false>(a, b, count);
}
