// One channel of the predictor's lane walk in eight 32-bit lanes, shared
// by the x86 lane loops: each file that builds it (PredictorLanes.cpp for
// AVX2, PredictorPairEvex.cpp for AVX-512) has its own copy, in an unnamed
// namespace, and includes this after defining
//   ZELKALAC_LANE_TARGET  the target its functions are compiled for, and
//   ZELKALAC_LANE_EVEX    1 where that target has AVX-512 F, VL, BW and DQ:
//                         the unused lanes, the rounding, one of the sums
//                         and the window's newest lane are then masked
//                         steps in place of AND, shift and blend sequences;
//                         0 for AVX2 alone, whose code this leaves as it was.
#pragma once

#include <immintrin.h>

#include "alac/LaneWalkBounds.h"
#include "alac/Predictor.h"
#include "alac/PredictorFastPaths.h"

namespace {

inline constexpr int kLanes = 8;

[[gnu::target(ZELKALAC_LANE_TARGET), gnu::always_inline]] inline __m256i Broadcast(const int32_t* p) {
    // The four bytes are broadcast as they are; no float operation sees them.
    // cppcheck-suppress invalidPointerCast
    return _mm256_castps_si256(_mm256_broadcast_ss(reinterpret_cast<const float*>(p)));
}

// Sums all eight lanes; below 5 coefficients (kWide false) lanes 4..7 hold
// 0 and the upper half is left out, three cycles less on the sample's chain.
template <bool kWide>
[[gnu::target(ZELKALAC_LANE_TARGET), gnu::always_inline]] inline uint32_t LaneSum(__m256i v) {
    __m128i s = _mm256_castsi256_si128(v);
    if constexpr (kWide) s = _mm_add_epi32(s, _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return uint32_t(_mm_cvtsi128_si32(s));
}

// Lane L becomes the sum of lanes L..7. Below 5 coefficients lanes 4..7
// carry nothing (kWide false) and the halves need not be joined.
template <bool kWide>
[[gnu::target(ZELKALAC_LANE_TARGET), gnu::always_inline]] inline __m256i SumsFromLane(__m256i v) {
    v = _mm256_add_epi32(v, _mm256_srli_si256(v, 4));
    v = _mm256_add_epi32(v, _mm256_srli_si256(v, 8));
    if constexpr (kWide) {
#if ZELKALAC_LANE_EVEX
        // lanes 0..3 add lane 4's sum under a mask
        v = _mm256_mask_add_epi32(v, 0x0F, v, _mm256_permutexvar_epi32(_mm256_set1_epi32(4), v));
#else
        const __m256i upper = _mm256_permute2x128_si256(v, v, 0x81);
        v = _mm256_add_epi32(v, _mm256_shuffle_epi32(upper, 0));
#endif
    }
    return v;
}

// One channel's predictor with N (2..8) coefficients, one sample per Step.
//
// Sample i is made from top = output[i - N - 1] and the window
// x[w] = output[i - N - 1 + w], w = 1..N, with differences d[w] = top - x[w]
// and coefficient coefs[N - w] for x[w]. Lane L (1..N-1) holds the
// difference N - L, that is of output[i - 1 - L], and coefficient coefs[L];
// the newest difference d[N] and coefs[0] stay in scalar registers, since
// they are the only ones waiting on the sample just made. Lane 0 and lanes
// from N on are masked off.
//
// The walk after sample i runs step w = 1, 2, ... moving coefs[N - w] by
// -sign(e) * sign(d[w]) and taking w * t[w] off |e|, where t[w] is
// |d[w]| >> quantShift for e > 0 and rounded up instead for e < 0, and
// stops once |e| is no longer positive. Inside the bounds of LaneWalkBounds.h
// nothing wraps, so |e| only falls and step w runs exactly when |e| is
// larger than the amount taken by steps 1..w-1. For lane L (step N - L)
// that amount is the sum of the weighted lanes above L: one compare per lane
// gives which coefficients move.
//
// What sets the time of one channel is the chain from a sample to the one
// three samples on: window lane 1, d, t, the weighted sums from the lanes
// above, the compare, then (next sample) the products' lane sum and the
// scalar sum, shift and reduction. The moves just decided reach the next
// sum through an AND and a subtraction, not a multiply of the moved
// coefficients (see Step). A pair's two channels are two such chains side by
// side, which then share the vector units: there the instruction count
// matters as much.
template <bool kWide>
struct LaneChannel {
    const int32_t* residuals;
    int32_t* output;
    int16_t* coefs;
    int32_t coefCount;
    int32_t quantShift;
    uint32_t signBit;
    uint32_t widthMask;
    uint32_t half;
#if ZELKALAC_LANE_EVEX
    uint32_t extendShift;  // 32 - chanBits: the sample's sign extension as two shifts
#endif
    __m256i window;        // lane L >= 1: output[i - 1 - L]
    __m256i coefLanes;     // before the moves of the sample before
    __m256i pendingSigns;  // that sample's sign(e) * sign(d) by lane
    __m256i pendingWalk;   // and which of its steps ran
    __m256i stepWeights;   // lane L: its step number N - L
    __m256i usedLanes;
    __m256i roundUp;
    __m128i shift;
    int32_t newestCoef;
    int32_t previous;  // output[i - 1]
#if ZELKALAC_LANE_EVEX
    __mmask8 usedMask;  // usedLanes as a mask
#endif

    [[gnu::target(ZELKALAC_LANE_TARGET)]] LaneChannel(const PredictorBlock& block, int32_t start)
        : residuals(block.residuals),
          output(block.output),
          coefs(block.coefs),
          coefCount(block.coefCount),
          quantShift(block.quantShift),
          signBit(1u << (block.chanBits - 1)),
          widthMask((signBit << 1) - 1),
          half(quantShift == 0 ? 0 : 1u << (quantShift - 1)),
#if ZELKALAC_LANE_EVEX
          extendShift(32u - uint32_t(block.chanBits)),
#endif
          newestCoef(coefs[0]),
          previous(output[start - 1]) {
        const int32_t n = coefCount;
        alignas(32) int32_t lanes[kLanes] = {};
        for (int L = 1; L < kLanes; ++L) lanes[L] = start - 1 - L >= 0 ? output[start - 1 - L] : 0;
        window = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        for (int L = 0; L < kLanes; ++L) lanes[L] = L >= 1 && L < n ? coefs[L] : 0;
        coefLanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        for (int L = 0; L < kLanes; ++L) lanes[L] = L >= 1 && L < n ? n - L : 0;
        stepWeights = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        for (int L = 0; L < kLanes; ++L) lanes[L] = L >= 1 && L < n ? -1 : 0;
        usedLanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
#if ZELKALAC_LANE_EVEX
        usedMask = _mm256_movepi32_mask(usedLanes);
#endif
        pendingSigns = _mm256_setzero_si256();
        pendingWalk = _mm256_setzero_si256();
        roundUp = _mm256_set1_epi32(int32_t((1u << quantShift) - 1));
        shift = _mm_cvtsi32_si128(quantShift);
    }

    [[gnu::target(ZELKALAC_LANE_TARGET), gnu::always_inline]] inline void Step(int32_t i) {
        const __m256i ones = _mm256_set1_epi32(1);
        const __m256i shiftUp = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
        const int32_t* const topAt = output + i - coefCount - 1;
        const int32_t top = *topAt;
        const int32_t e = residuals[i];
        const __m256i eLanes = Broadcast(residuals + i);
#if ZELKALAC_LANE_EVEX
        // the unused lanes and the rounding for e < 0 under masks
        const __m256i d = _mm256_maskz_sub_epi32(usedMask, Broadcast(topAt), window);
        const __m256i magnitude = _mm256_abs_epi32(d);
        const __m256i t = _mm256_srl_epi32(
            _mm256_mask_add_epi32(magnitude, _mm256_movepi32_mask(eLanes), magnitude, roundUp), shift);
#else
        const __m256i d = _mm256_and_si256(_mm256_sub_epi32(Broadcast(topAt), window), usedLanes);
        // t for every step, weighted by its step number
        const __m256i rounding = _mm256_and_si256(_mm256_srai_epi32(eLanes, 31), roundUp);
        const __m256i t = _mm256_srl_epi32(_mm256_add_epi32(_mm256_abs_epi32(d), rounding), shift);
#endif
        const __m256i taken = _mm256_mullo_epi32(t, stepWeights);
        // amount taken before each lane's step: the lanes above it
        const __m256i before = _mm256_sub_epi32(SumsFromLane<kWide>(taken), taken);
        const __m256i walking = _mm256_cmpgt_epi32(_mm256_abs_epi32(eLanes), before);
        const __m256i signOfE = _mm256_sign_epi32(ones, eLanes);

        // The coefficients of this sample are those of the one before less
        // its moves, c - (s & walked), s = sign(e) * sign(d) of that sample:
        // its products are c * d less sign(d, s) & walked, so the walk just
        // decided reaches the sum through an AND and a subtraction, not
        // through a multiply of the moved coefficients.
        const __m256i moved = _mm256_and_si256(_mm256_sign_epi32(d, pendingSigns), pendingWalk);
        const uint32_t olderTerms = LaneSum<kWide>(_mm256_sub_epi32(_mm256_mullo_epi32(coefLanes, d), moved));
        coefLanes = _mm256_sub_epi32(coefLanes, _mm256_and_si256(pendingSigns, pendingWalk));
        pendingSigns = _mm256_sign_epi32(signOfE, d);
        pendingWalk = walking;

        const int32_t newestMove =
            _mm_cvtsi128_si32(_mm256_castsi256_si128(_mm256_and_si256(signOfE, walking)));
        const int32_t newestDiff = int32_t(uint32_t(top) - uint32_t(previous));
        const uint32_t sum = half - olderTerms - uint32_t(newestCoef) * uint32_t(newestDiff);
#if ZELKALAC_LANE_EVEX
        // the low chanBits bits sign-extended, as the mask and signBit do:
        // two shifts, and one register a channel fewer
        const int32_t sample =
            int32_t((uint32_t(top) + uint32_t(e) + uint32_t(int32_t(sum) >> quantShift)) << extendShift) >>
            extendShift;
#else
        const int32_t sample = int32_t(
            ((uint32_t(top) + uint32_t(e) + signBit + uint32_t(int32_t(sum) >> quantShift)) & widthMask) -
            signBit);
#endif
        output[i] = sample;
        newestCoef -= ((newestDiff > 0) - (newestDiff < 0)) * newestMove;
#if ZELKALAC_LANE_EVEX
        window = _mm256_mask_set1_epi32(_mm256_permutevar8x32_epi32(window, shiftUp), 0x02, previous);
#else
        window =
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(window, shiftUp), _mm256_set1_epi32(previous), 2);
#endif
        previous = sample;
    }

    [[gnu::target(ZELKALAC_LANE_TARGET)]] void Finish() {
        alignas(32) int32_t lanes[kLanes];
        coefLanes = _mm256_sub_epi32(coefLanes, _mm256_and_si256(pendingSigns, pendingWalk));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), coefLanes);
        coefs[0] = int16_t(newestCoef);
        for (int L = 1; L < coefCount; ++L) coefs[L] = int16_t(lanes[L]);
    }
};

// The fixed-order loop makes the samples before the lanes' first.
inline int32_t StartWithFixedOrder(const PredictorBlock& block) {
    const int32_t start = lane_walk::FirstLaneSample(block.coefCount);
    PortableFixedOrderLoop(block.coefCount)(block.residuals, block.output, start, block.coefs, block.chanBits,
                                            block.quantShift);
    return start;
}

}  // namespace
