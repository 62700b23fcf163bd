// The predictor's lane walk for 32-bit ARM with NEON (see NeonKernels.h).
#include <climits>
#include <cstdint>

#include "alac/LaneWalkBounds.h"
#include "alac/Predictor.h"
#include "alac/PredictorFastPaths.h"
#include "alac/arm/NeonKernels.h"

#pragma GCC push_options
#pragma GCC target("fpu=neon")
#include <arm_neon.h>

namespace {

using lane_walk::ResidualSummary;

ResidualSummary SummariseResiduals(const int32_t* values, int32_t count) {
    uint32x4_t worst = vdupq_n_u32(0);
    int32x4_t zeroCounts = vdupq_n_s32(0);  // minus the zeros seen, per lane
    int32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const int32x4_t v = vld1q_s32(values + j);
        // vabs leaves INT_MIN as 0x80000000, which the unsigned max keeps
        worst = vmaxq_u32(worst, vreinterpretq_u32_s32(vabsq_s32(v)));
        zeroCounts = vaddq_s32(zeroCounts, vreinterpretq_s32_u32(vceqq_s32(v, vdupq_n_s32(0))));
    }
    uint32x2_t largest = vpmax_u32(vget_low_u32(worst), vget_high_u32(worst));
    largest = vpmax_u32(largest, largest);
    int32x2_t zeros = vpadd_s32(vget_low_s32(zeroCounts), vget_high_s32(zeroCounts));
    zeros = vpadd_s32(zeros, zeros);
    ResidualSummary summary{vget_lane_u32(largest, 0), -vget_lane_s32(zeros, 0)};
    for (; j < count; ++j) {
        const uint32_t magnitude = values[j] < 0 ? 0u - uint32_t(values[j]) : uint32_t(values[j]);
        summary.largest = magnitude > summary.largest ? magnitude : summary.largest;
        summary.zeros += values[j] == 0;
    }
    return summary;
}

// One channel's predictor with N (2..8) coefficients.
//
// Sample i is made from top = output[i - N - 1] and the window
// x[w] = output[i - N - 1 + w], w = 1..N, with differences d[w] = top - x[w]
// and coefficient coefs[N - w] for x[w]. The lanes, kQ registers of four,
// hold x[w] in memory order: lane k holds step w = k + N - kLanes, so the
// top lane is the second newest sample x[N - 1] = output[i - 2] and the
// window loads straight from output. Lanes of a w below 1 carry a zero
// coefficient and weight (and, below 0, a difference masked to zero), so
// they change nothing. The newest difference d[N] and coefs[0] stay in core
// registers: they are the only ones waiting on the sample just made.
//
// The walk after sample i runs step w = 1, 2, ... moving coefs[N - w] by
// -sign(e) * sign(d[w]) and taking w * t[w] off |e|, where t[w] is
// |d[w]| >> quantShift for e > 0 and rounded up instead for e < 0, and
// stops once |e| is no longer positive. Inside the bounds of
// LaneWalkBounds.h nothing wraps, so |e| only falls and step w runs exactly
// when |e| is larger than the amount taken by steps 1..w-1, the weighted sum
// of the lanes below w's: one compare per lane gives which coefficients
// move, and the newest step runs when |e| is larger than the whole sum.
//
// Latency: the serial chain through each sample is in core registers,
// output[i - 1] -> d[N] (sub) -> times coefs[0] (mul) -> sum (sub) ->
// shift (asr) -> add -> reduce (and, sub) -> output[i]: seven dependent
// instructions, one of them a multiply. The NEON work of sample i (the
// products over x[1..N-1], the walk of steps 1..N-1 and the sum the newest
// step compares with) reads nothing newer than output[i - 2], stored a
// sample earlier, and its two results come back to core registers (the
// older terms of the sum, the walk's total) without waiting on sample i - 1.
template <int N>
struct NeonLanes {
    static constexpr int kQ = N <= 5 ? 1 : 2;
    static constexpr int kLanes = 4 * kQ;
    static constexpr int StepOf(int lane) { return lane + N - kLanes; }

};

// Exclusive prefix sums of four lanes: lane k gets lanes 0..k-1 of v;
// `carry` is added to every lane.
inline int32x4_t SumsBelow(int32x4_t v, int32x4_t carry, const int32x4_t below[3]) {
    carry = vmlaq_lane_s32(carry, below[0], vget_low_s32(v), 0);
    carry = vmlaq_lane_s32(carry, below[1], vget_low_s32(v), 1);
    return vmlaq_lane_s32(carry, below[2], vget_high_s32(v), 0);
}

// Sign of each lane: -1, 0 or +1 (the saturated shift gives INT_MAX, 0 or
// INT_MIN, which the rounding shift takes to 1, 0 or -1).
inline int32x4_t SignOf(int32x4_t v) { return vrshrq_n_s32(vqshlq_n_s32(v, 31), 31); }

// Register q's coefficient lanes: coefs[N - w] for the lanes of steps w
// 1..N-1, 0 elsewhere.
template <int N>
int32x4_t LaneCoefs(const int16_t* coefs, int q) {
    int32_t c[4];
    for (int k = 0; k < 4; ++k) {
        const int step = NeonLanes<N>::StepOf(4 * q + k);
        c[k] = step >= 1 && step < N ? coefs[N - step] : 0;
    }
    return vld1q_s32(c);
}

template <int N>
void StoreLaneCoefs(int16_t* coefs, int32x4_t lanes, int q) {
    int32_t c[4];
    vst1q_s32(c, lanes);
    for (int k = 0; k < 4; ++k) {
        const int step = NeonLanes<N>::StepOf(4 * q + k);
        if (step >= 1 && step < N) coefs[N - step] = int16_t(c[k]);
    }
}

// Register q's step numbers, 0 for the lanes before step 1.
template <int N>
int32x4_t LaneWeights(int q) {
    int32_t w[4];
    for (int k = 0; k < 4; ++k) {
        const int step = NeonLanes<N>::StepOf(4 * q + k);
        w[k] = step >= 1 && step < N ? step : 0;
    }
    return vld1q_s32(w);
}

// Added to what the lanes of register 0 compare |e| with: more than any |e|
// in the lanes before step 0, whose window values are older than top.
template <int N>
int32x4_t NeverWalking() {
    int32_t u[4];
    for (int k = 0; k < 4; ++k) u[k] = NeonLanes<N>::StepOf(k) < 0 ? INT32_MAX : 0;
    return vld1q_s32(u);
}

int32_t LaneStart(int32_t coefCount);

template <int N>
void UnpredictLanes(const PredictorBlock& block, int32_t count) {
    using Lanes = NeonLanes<N>;
    constexpr int kQ = Lanes::kQ;
    const int32_t start = LaneStart(N);
    PortableFixedOrderLoop(N)(block.residuals, block.output, start, block.coefs, block.chanBits,
                              block.quantShift);

    const int32_t* const residuals = block.residuals;
    int32_t* const output = block.output;
    const int32_t quantShift = block.quantShift;
    const uint32_t signBit = 1u << (block.chanBits - 1);
    const uint32_t widthMask = (signBit << 1) - 1;
    const uint32_t half = quantShift == 0 ? 0 : 1u << (quantShift - 1);

    // Register q holds lanes 4q..4q+3; with one register the second set of
    // variables goes unused. Named variables rather than arrays keep them in
    // registers.
    int32x4_t coefs0 = LaneCoefs<N>(block.coefs, 0), coefs1 = LaneCoefs<N>(block.coefs, 1);
    const int32x4_t weights0 = LaneWeights<N>(0), weights1 = LaneWeights<N>(1);
    const int32x4_t neverWalking = NeverWalking<N>();
    static constexpr int32_t kBelow[3][4] = {{0, 1, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    const int32x4_t below[3] = {vld1q_s32(kBelow[0]), vld1q_s32(kBelow[1]),
                                vld1q_s32(kBelow[2])};
    const int32x4_t roundUp = vdupq_n_s32(int32_t((1u << quantShift) - 1));
    const int32x4_t shiftDown = vdupq_n_s32(-quantShift);
    int32_t newestCoef = block.coefs[0];
    uint32_t previous = uint32_t(output[start - 1]);

    for (int32_t i = start; i < count; ++i) {
        const int32_t* const topAt = output + i - N - 1;
        const int32x4_t topLanes = vld1q_dup_s32(topAt);
        const int32x4_t eLanes = vld1q_dup_s32(residuals + i);
        const int32x4_t rounding = vandq_s32(vshrq_n_s32(eLanes, 31), roundUp);
        const int32x4_t eMagnitude = vabsq_s32(eLanes);
        const int32x4_t eSign = SignOf(eLanes);
        const int32_t* const window = output + i - 1 - Lanes::kLanes;
        // carry: what the steps of the registers below take, in every lane;
        // totals, lane 3: what the lanes up to this register take
        int32x4_t carry = neverWalking;
        int32x4_t totals;
        auto walkRegister = [&](int32x4_t& coefs, int32x4_t weights, const int32_t* x) {
            const int32x4_t d = vsubq_s32(topLanes, vld1q_s32(x));
            const uint32x4_t t = vshlq_u32(
                vreinterpretq_u32_s32(vaddq_s32(vabsq_s32(d), rounding)), shiftDown);
            const int32x4_t taken = vmulq_s32(vreinterpretq_s32_u32(t), weights);
            const int32x4_t term = vmulq_s32(coefs, d);
            const int32x4_t before = SumsBelow(taken, carry, below);
            const int32x4_t walking = vreinterpretq_s32_u32(vcgtq_s32(eMagnitude, before));
            coefs = vmlsq_s32(coefs, SignOf(d), vandq_s32(walking, eSign));
            totals = vmlaq_lane_s32(before, below[2], vget_high_s32(taken), 1);
            carry = vdupq_lane_s32(vget_high_s32(totals), 1);
            return term;
        };
        int32x4_t products = walkRegister(coefs0, weights0, window);
        if constexpr (kQ == 2) products = vaddq_s32(products, walkRegister(coefs1, weights1, window + 4));
        int32x2_t older = vadd_s32(vget_low_s32(products), vget_high_s32(products));
        older = vpadd_s32(older, older);
        // sign(e) where the newest step runs, in lane 3
        const int32x4_t newestMoves =
            vandq_s32(vreinterpretq_s32_u32(vcgtq_s32(eMagnitude, totals)), eSign);
        const int32_t move = vgetq_lane_s32(newestMoves, 3);

        const uint32_t top = uint32_t(*topAt);
        const int32_t e = residuals[i];
        const int32_t newestDiff = int32_t(top - previous);
        const uint32_t sum = half - uint32_t(vget_lane_s32(older, 0)) -
                             uint32_t(newestCoef) * uint32_t(newestDiff);
        const uint32_t sample =
            ((top + uint32_t(e) + signBit + uint32_t(int32_t(sum) >> quantShift)) & widthMask) -
            signBit;
        output[i] = int32_t(sample);
        previous = sample;
        newestCoef -= move * ((newestDiff > 0) - (newestDiff < 0));
    }

    StoreLaneCoefs<N>(block.coefs, coefs0, 0);
    if constexpr (kQ == 2) StoreLaneCoefs<N>(block.coefs, coefs1, 1);
    block.coefs[0] = int16_t(newestCoef);
}

// Where the window load of the first lane sample stays inside the block.
int32_t LaneStart(int32_t coefCount) {
    const int32_t lanes = coefCount <= 5 ? 4 : 8;
    const int32_t first = lane_walk::FirstLaneSample(coefCount);
    return first > lanes + 1 ? first : lanes + 1;
}

using LaneLoop = void (*)(const PredictorBlock&, int32_t);

constexpr LaneLoop kLaneLoops[] = {&UnpredictLanes<2>, &UnpredictLanes<3>, &UnpredictLanes<4>,
                                   &UnpredictLanes<5>, &UnpredictLanes<6>, &UnpredictLanes<7>,
                                   &UnpredictLanes<8>};

}  // namespace

bool LanesFitNeon(const PredictorBlock& block, int32_t count) {
    const int32_t n = block.coefCount;
    if (n < 2 || n > lane_walk::kMaxCoefs) return false;
    const int32_t start = LaneStart(n);
    if (!lane_walk::ShapeFits(block, count, start)) return false;
    const int32_t laneSamples = count - start;
    return lane_walk::ResidualsFit(SummariseResiduals(block.residuals + start, laneSamples),
                                   laneSamples);
}

void UnpredictLanesNeon(const PredictorBlock& block, int32_t count) {
    kLaneLoops[block.coefCount - 2](block, count);
}

void UnpredictLanePairNeon(const PredictorBlock& first, const PredictorBlock& second,
                           int32_t count) {
    UnpredictLanesNeon(first, count);
    UnpredictLanesNeon(second, count);
}

#pragma GCC pop_options
