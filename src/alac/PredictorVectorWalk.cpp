#include "alac/PredictorVectorWalk.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include <cstdlib>

#include "alac/PredictorFastPaths.h"

namespace {

constexpr int kLanes = 8;

// The mask form of the walk below equals the step-by-step walk only while
// none of the walk's running values wraps. With samples of at most 25 bits
// every difference d has |d| < 2^25; the weights of steps 1..7 add up to 28,
// so the amount walked stays below 28 * 2^25 < 2^30, and |e| <= 2^30 keeps e
// minus that amount inside 32 bits. Coefficients are 16-bit and wrap in the
// plain loop; each moves by at most 1 per sample, so none can wrap while
// |c| + count <= 32767. Real streams are far inside all three bounds (16-bit
// stereo has 17-bit samples, 24-bit stereo 25-bit ones).
constexpr int32_t kMaxLaneWidth = 25;
constexpr uint32_t kMaxResidualMagnitude = 1u << 30;
constexpr int32_t kCoefLimit = 32767;

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

[[gnu::target("avx2")]] uint32_t LargestMagnitude(const int32_t* values, int32_t count) {
    __m256i worst = _mm256_setzero_si256();
    int32_t j = 0;
    for (; j + kLanes <= count; j += kLanes) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + j));
        // abs leaves INT_MIN as 0x80000000, which the unsigned max keeps
        worst = _mm256_max_epu32(worst, _mm256_abs_epi32(v));
    }
    alignas(32) uint32_t lanes[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), worst);
    uint32_t largest = 0;
    for (uint32_t lane : lanes) largest = lane > largest ? lane : largest;
    for (; j < count; ++j) {
        const uint32_t magnitude = values[j] < 0 ? 0u - uint32_t(values[j]) : uint32_t(values[j]);
        largest = magnitude > largest ? magnitude : largest;
    }
    return largest;
}

bool BlockFitsLanes(const int32_t* residuals, int32_t count, const int16_t* coefs,
                    int32_t coefCount, int32_t chanBits) {
    if (chanBits > kMaxLaneWidth) return false;
    int32_t largestCoef = 0;
    for (int32_t j = 0; j < coefCount; ++j) {
        const int32_t magnitude = std::abs(int32_t(coefs[j]));
        largestCoef = magnitude > largestCoef ? magnitude : largestCoef;
    }
    if (largestCoef + count > kCoefLimit) return false;
    // the lanes start at sample coefCount + 2 (see UnpredictWithVectorWalk)
    return LargestMagnitude(residuals + coefCount + 2, count - coefCount - 2) <=
           kMaxResidualMagnitude;
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Broadcast(const int32_t* p) {
    return _mm256_castps_si256(_mm256_broadcast_ss(reinterpret_cast<const float*>(p)));
}

// Sums all eight lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline uint32_t LaneSum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return uint32_t(_mm_cvtsi128_si32(s));
}

// Lane L becomes the sum of lanes L..7.
template <int N>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i SumsFromLane(__m256i v) {
    v = _mm256_add_epi32(v, _mm256_srli_si256(v, 4));
    v = _mm256_add_epi32(v, _mm256_srli_si256(v, 8));
    // with fewer than 5 coefficients lanes 4..7 carry nothing
    if constexpr (N > 4) {
        const __m256i upper = _mm256_permute2x128_si256(v, v, 0x81);
        v = _mm256_add_epi32(v, _mm256_shuffle_epi32(upper, 0));
    }
    return v;
}

// Sample i is made from top = output[i - N - 1] and the window
// x[w] = output[i - N - 1 + w], w = 1..N, with differences d[w] = top - x[w]
// and coefficient coefs[N - w] for x[w]. Lane L (1..N-1) holds the
// difference N - L, that is of output[i - 1 - L], and coefficient coefs[L];
// the newest difference d[N] and coefs[0] stay in scalar registers, since
// they are the only ones waiting on the sample just made. Lane 0 and lanes
// from N on carry zeros (the mask keeps them so).
//
// The walk after sample i runs step w = 1, 2, ... moving coefs[N - w] by
// -sign(e) * sign(d[w]) and taking w * t[w] off |e|, where t[w] is
// |d[w]| >> quantShift for e > 0 and rounded up instead for e < 0, and
// stops once |e| is no longer positive. Inside the bounds of BlockFitsLanes
// nothing wraps, so |e| only falls and step w runs exactly when |e| is
// larger than the amount taken by steps 1..w-1. For lane L (step N - L)
// that amount is the sum of the weighted lanes above L: one compare per lane
// gives which coefficients move.
template <int N>
[[gnu::target("avx2")]] void UnpredictLanes(const int32_t* residuals, int32_t* output,
                                            int32_t count, int16_t* coefs, int32_t chanBits,
                                            int32_t quantShift, int32_t start) {
    const uint32_t signBit = 1u << (chanBits - 1);
    const uint32_t widthMask = (signBit << 1) - 1;
    const uint32_t half = quantShift == 0 ? 0 : 1u << (quantShift - 1);
    alignas(32) int32_t lanes[kLanes] = {};
    // The window vector holds output[i - 1 - L] in lane L >= 1 (lane 0 is
    // never used); lanes beyond the window are masked off.
    for (int L = 1; L < kLanes; ++L) lanes[L] = start - 1 - L >= 0 ? output[start - 1 - L] : 0;
    __m256i window = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    for (int L = 0; L < kLanes; ++L) lanes[L] = L >= 1 && L < N ? coefs[L] : 0;
    __m256i coefLanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    for (int L = 0; L < kLanes; ++L) lanes[L] = L >= 1 && L < N ? N - L : 0;
    const __m256i stepWeights = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    for (int L = 0; L < kLanes; ++L) lanes[L] = L >= 1 && L < N ? -1 : 0;
    const __m256i usedLanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i shiftUp = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const __m256i roundUp = _mm256_set1_epi32(int32_t((1u << quantShift) - 1));
    const __m128i shift = _mm_cvtsi32_si128(quantShift);

    int32_t newestCoef = coefs[0];
    int32_t previous = output[start - 1];
    for (int32_t i = start; i < count; ++i) {
        const int32_t top = output[i - N - 1];
        const int32_t e = residuals[i];
        const __m256i eLanes = Broadcast(residuals + i);
        const __m256i d = _mm256_and_si256(_mm256_sub_epi32(Broadcast(output + i - N - 1), window),
                                           usedLanes);
        // t for every step, weighted by its step number
        const __m256i rounding = _mm256_and_si256(_mm256_srai_epi32(eLanes, 31), roundUp);
        const __m256i t = _mm256_srl_epi32(_mm256_add_epi32(_mm256_abs_epi32(d), rounding), shift);
        const __m256i taken = _mm256_mullo_epi32(t, stepWeights);
        // amount taken before each lane's step: the lanes above it
        const __m256i before = _mm256_sub_epi32(SumsFromLane<N>(taken), taken);
        const __m256i walking = _mm256_cmpgt_epi32(_mm256_abs_epi32(eLanes), before);
        const __m256i moves = _mm256_and_si256(_mm256_sign_epi32(ones, eLanes), walking);

        const uint32_t olderTerms = LaneSum(_mm256_mullo_epi32(coefLanes, d));
        coefLanes = _mm256_sub_epi32(coefLanes, _mm256_sign_epi32(moves, d));

        const int32_t newestMove = _mm_cvtsi128_si32(_mm256_castsi256_si128(moves));
        const int32_t newestDiff = int32_t(uint32_t(top) - uint32_t(previous));
        const uint32_t sum = half - olderTerms - uint32_t(newestCoef) * uint32_t(newestDiff);
        const int32_t sample = int32_t(
            ((uint32_t(top) + uint32_t(e) + signBit + uint32_t(int32_t(sum) >> quantShift)) &
             widthMask) -
            signBit);
        output[i] = sample;
        newestCoef -= ((newestDiff > 0) - (newestDiff < 0)) * newestMove;
        window = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(window, shiftUp),
                                    _mm256_set1_epi32(previous), 2);
        previous = sample;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), coefLanes);
    coefs[0] = int16_t(newestCoef);
    for (int L = 1; L < N; ++L) coefs[L] = int16_t(lanes[L]);
}

using LaneLoop = void (*)(const int32_t*, int32_t*, int32_t, int16_t*, int32_t, int32_t, int32_t);

constexpr LaneLoop kLaneLoops[] = {nullptr,
                                   nullptr,
                                   &UnpredictLanes<2>,
                                   &UnpredictLanes<3>,
                                   &UnpredictLanes<4>,
                                   &UnpredictLanes<5>,
                                   &UnpredictLanes<6>,
                                   &UnpredictLanes<7>,
                                   &UnpredictLanes<8>};

}  // namespace

bool UnpredictWithVectorWalk(const int32_t* residuals, int32_t* output, int32_t count,
                             int16_t* coefs, int32_t coefCount, int32_t chanBits,
                             int32_t quantShift) {
    if (coefCount < 2 || coefCount > kLanes || count <= coefCount + 2 || !HasAvx2()) return false;
    if (!BlockFitsLanes(residuals, count, coefs, coefCount, chanBits)) return false;
    // The first predicted sample has output[0], the unreduced first
    // residual, as its top, outside the bounds the lanes rely on.
    FixedOrderLoopFor(coefCount)(residuals, output, coefCount + 2, coefs, chanBits, quantShift);
    kLaneLoops[coefCount](residuals, output, count, coefs, chanBits, quantShift, coefCount + 2);
    return true;
}

#else

bool UnpredictWithVectorWalk(const int32_t*, int32_t*, int32_t, int16_t*, int32_t, int32_t,
                             int32_t) {
    return false;
}

#endif
