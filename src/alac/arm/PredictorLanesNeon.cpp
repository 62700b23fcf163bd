// The predictor's lane walk for 32-bit ARM with NEON (see NeonKernels.h).
#include <cstdint>
#include <type_traits>

#include "alac/LaneWalkBounds.h"
#include "alac/Predictor.h"
#include "alac/PredictorFastPaths.h"
#include "alac/arm/NeonKernels.h"

#pragma GCC push_options
#pragma GCC target("fpu=neon")
#include <arm_neon.h>

namespace {

// Whether more than two thirds of the residuals are zero, counted on every
// other group of four: the fixed-order loop skips the walk after a zero
// residual and is the faster one on silence and near-silence, while the
// lanes always walk. (The count only chooses between two exact loops.)
bool MostlyZero(const int32_t* values, int32_t count) {
    int32x4_t zeroCounts = vdupq_n_s32(0);  // minus the zeros seen, per lane
    int32_t sampled = 0;
    for (int32_t j = 0; j + 4 <= count; j += 8, sampled += 4) {
        const int32x4_t v = vld1q_s32(values + j);
        zeroCounts = vaddq_s32(zeroCounts, vreinterpretq_s32_u32(vceqq_s32(v, vdupq_n_s32(0))));
    }
    int32x2_t zeros = vpadd_s32(vget_low_s32(zeroCounts), vget_high_s32(zeroCounts));
    zeros = vpadd_s32(zeros, zeros);
    return -vget_lane_s32(zeros, 0) > sampled / 3 * 2;
}

// Lanes above the first four: none up to 5 coefficients, two for 6 (steps 0,
// the top with d = 0, to 5) and 7 (steps 1 to 6), four for 8 (steps 0 to 7).
constexpr int HighLanes(int32_t coefCount) {
    return coefCount <= 5 ? 0 : coefCount <= 7 ? 2 : 4;
}

// One channel's predictor with N (2..8) coefficients.
//
// Sample i is made from top = output[i - N - 1] and the window
// x[w] = output[i - N - 1 + w], w = 1..N, with differences d[w] = top - x[w]
// and coefficient coefs[N - w] for x[w]. The lanes hold x[w] in memory
// order, a register of four (lanes 0..3) and above it none, two or four
// more (kHigh): lane k holds step w = k + N - kLanes, so the top lane is the
// second newest sample x[N - 1] = output[i - 2] and the window loads
// straight from output. Lanes of a w below 1 carry a zero coefficient and
// weight, so they move and take nothing; those below 0 (window values older
// than top) are also kept from walking. The newest difference d[N] and
// coefs[0] stay in core registers: they are the only ones waiting on the
// sample just made.
//
// The walk after sample i runs step w = 1, 2, ... moving coefs[N - w] by
// -sign(e) * sign(d[w]) and taking w * t[w] off |e|, where t[w] is
// |d[w]| >> quantShift for e > 0 and rounded up instead for e < 0, and
// stops once |e| is no longer positive. Inside the bounds of
// LaneWalkBounds.h nothing wraps, so |e| only falls and step w runs exactly
// when |e| is larger than the amount taken by steps 1..w-1, the weighted sum
// of the lanes below w's: one compare per lane gives which coefficients
// move, and the newest step runs when |e| is larger than the whole sum.
// |e| is compared as an unsigned magnitude (INT_MIN as 2^31), which needs
// no bound on the residuals: the amounts stay below 2^30, so a residual of
// 2^30 or more walks every step, as the step-by-step walk does (its e
// cannot cross 0, nor wrap, on the way).
//
// Latency: the serial chain through each sample is in core registers,
// output[i - 1] -> d[N] (sub) -> times coefs[0] (mul) -> sum (sub) ->
// shift (asr) -> add -> reduce (lsl, asr) -> output[i]: seven dependent
// instructions, one of them a multiply. The NEON work of sample i (the
// products over x[1..N-1], the walk of steps 1..N-1 and the sum the newest
// step compares with) reads nothing newer than output[i - 2], stored a
// sample earlier, and its two results come back to core registers (the
// older terms of the sum, the newest step's move) without waiting on
// sample i - 1.
template <int N>
struct NeonLanes {
    static constexpr int kHigh = HighLanes(N);
    static constexpr int kLanes = 4 + kHigh;
    static constexpr int StepOf(int lane) { return lane + N - kLanes; }
    static constexpr bool HasLane(int lane) {
        return StepOf(lane) >= 1 && StepOf(lane) < N;
    }
};

// Per lane k of the lanes from `first` on: coefs[N - w] for the lanes of
// steps w 1..N-1, 0 elsewhere.
template <int N, int kCount>
void LaneCoefs(const int16_t* coefs, int first, int32_t (&c)[kCount]) {
    for (int k = 0; k < kCount; ++k)
        c[k] = NeonLanes<N>::HasLane(first + k) ? coefs[N - NeonLanes<N>::StepOf(first + k)] : 0;
}

template <int N, int kCount>
void StoreLaneCoefs(int16_t* coefs, int first, const int32_t (&c)[kCount]) {
    for (int k = 0; k < kCount; ++k)
        if (NeonLanes<N>::HasLane(first + k))
            coefs[N - NeonLanes<N>::StepOf(first + k)] = int16_t(c[k]);
}

// The step numbers, 0 for the lanes outside steps 1..N-1.
template <int N, int kCount>
void LaneWeights(int first, int32_t (&w)[kCount]) {
    for (int k = 0; k < kCount; ++k)
        w[k] = NeonLanes<N>::HasLane(first + k) ? NeonLanes<N>::StepOf(first + k) : 0;
}

// Lane arithmetic on four lanes (q registers) and on two (d registers).
inline int32x4_t Sub(int32x4_t a, int32x4_t b) { return vsubq_s32(a, b); }
inline int32x2_t Sub(int32x2_t a, int32x2_t b) { return vsub_s32(a, b); }
inline int32x4_t Add(int32x4_t a, int32x4_t b) { return vaddq_s32(a, b); }
inline int32x2_t Add(int32x2_t a, int32x2_t b) { return vadd_s32(a, b); }
inline int32x4_t Mul(int32x4_t a, int32x4_t b) { return vmulq_s32(a, b); }
inline int32x2_t Mul(int32x2_t a, int32x2_t b) { return vmul_s32(a, b); }
inline int32x4_t Mla(int32x4_t acc, int32x4_t a, int32x4_t b) { return vmlaq_s32(acc, a, b); }
inline int32x2_t Mla(int32x2_t acc, int32x2_t a, int32x2_t b) { return vmla_s32(acc, a, b); }
inline int32x4_t And(int32x4_t a, int32x4_t b) { return vandq_s32(a, b); }
inline int32x2_t And(int32x2_t a, int32x2_t b) { return vand_s32(a, b); }
inline int32x4_t Abs(int32x4_t a) { return vabsq_s32(a); }
inline int32x2_t Abs(int32x2_t a) { return vabs_s32(a); }
// a > b as unsigned values, -1 or 0 per lane.
inline int32x4_t Exceeds(int32x4_t a, int32x4_t b) {
    return vreinterpretq_s32_u32(vcgtq_u32(vreinterpretq_u32_s32(a), vreinterpretq_u32_s32(b)));
}
inline int32x2_t Exceeds(int32x2_t a, int32x2_t b) {
    return vreinterpret_s32_u32(vcgt_u32(vreinterpret_u32_s32(a), vreinterpret_u32_s32(b)));
}
inline int32x4_t ShiftRight(int32x4_t a, int32x4_t negativeShift) {
    return vreinterpretq_s32_u32(vshlq_u32(vreinterpretq_u32_s32(a), negativeShift));
}
inline int32x2_t ShiftRight(int32x2_t a, int32x2_t negativeShift) {
    return vreinterpret_s32_u32(vshl_u32(vreinterpret_u32_s32(a), negativeShift));
}
// Sign of each lane: -1, 0 or +1 (the saturated shift gives INT_MAX, 0 or
// INT_MIN, which the rounding shift takes to 1, 0 or -1).
inline int32x4_t SignOf(int32x4_t v) { return vrshrq_n_s32(vqshlq_n_s32(v, 31), 31); }
inline int32x2_t SignOf(int32x2_t v) { return vrshr_n_s32(vqshl_n_s32(v, 31), 31); }
inline int32x4_t Load(const int32_t* p, int32x4_t) { return vld1q_s32(p); }
inline int32x2_t Load(const int32_t* p, int32x2_t) { return vld1_s32(p); }
inline int32x4_t Narrow(int32x4_t v, int32x4_t) { return v; }
inline int32x2_t Narrow(int32x4_t v, int32x2_t) { return vget_low_s32(v); }
// Lane k of the result: carry plus lanes 0..k-1 of v (below[j] has 1 in the
// lanes above lane j).
inline int32x4_t SumsBelow(int32x4_t v, int32x4_t carry, const int32x4_t below[3]) {
    carry = vmlaq_lane_s32(carry, below[0], vget_low_s32(v), 0);
    carry = vmlaq_lane_s32(carry, below[1], vget_low_s32(v), 1);
    return vmlaq_lane_s32(carry, below[2], vget_high_s32(v), 0);
}
inline int32x2_t SumsBelow(int32x2_t v, int32x2_t carry, const int32x4_t below[3]) {
    return vmla_lane_s32(carry, vget_low_s32(below[0]), v, 0);  // {0, 1} * v[0]
}
// The same with nothing carried.
inline int32x4_t SumsBelow(int32x4_t v, const int32x4_t below[3]) {
    int32x4_t sums = vmulq_lane_s32(below[0], vget_low_s32(v), 0);
    sums = vmlaq_lane_s32(sums, below[1], vget_low_s32(v), 1);
    return vmlaq_lane_s32(sums, below[2], vget_high_s32(v), 0);
}
// The last lane: what the lanes below it and the last lane of v hold.
inline int32x4_t WithLastLane(int32x4_t before, int32x4_t v, const int32x4_t below[3]) {
    return vmlaq_lane_s32(before, below[2], vget_high_s32(v), 1);
}
inline int32x2_t WithLastLane(int32x2_t before, int32x2_t v, const int32x4_t below[3]) {
    return vmla_lane_s32(before, vget_high_s32(below[2]), v, 1);  // {0, 1} * v[1]
}
inline int32x4_t Broadcast(int32x4_t v, int32x4_t) { return vdupq_lane_s32(vget_high_s32(v), 1); }
inline int32x2_t Broadcast(int32x4_t v, int32x2_t) { return vdup_lane_s32(vget_high_s32(v), 1); }
inline int32x2_t HalfSum(int32x4_t v) { return vadd_s32(vget_low_s32(v), vget_high_s32(v)); }
inline int32x2_t HalfSum(int32x2_t v) { return v; }
inline int32_t LastLane(int32x4_t v) { return vgetq_lane_s32(v, 3); }
inline int32_t LastLane(int32x2_t v) { return vget_lane_s32(v, 1); }

// What one sample shares among the lane registers.
struct SampleLanes {
    int32x4_t top;
    int32x4_t rounding;    // 2^quantShift - 1 where e < 0
    int32x4_t eMagnitude;  // unsigned: INT_MIN gives 2^31
    int32x4_t eSign;
    int32x4_t shiftDown;   // -quantShift
};

// One register's part of a sample.
template <typename V>
struct RegisterWalk {
    V products;  // coefficient times difference, before the walk
    V before;    // what the steps below each lane take
    V taken;     // what each lane's step takes
};

// Moves the register's coefficients by the walk; carried is what the lanes
// of the registers below take (in every lane), or absent for register 0.
template <typename V, bool kFirst>
[[gnu::always_inline]] inline RegisterWalk<V> WalkRegister(const SampleLanes& s, const int32_t* window, V& coefs, V weights,
                             V carried, const int32x4_t below[3]) {
    const V width{};
    const V d = Sub(Narrow(s.top, width), Load(window, width));
    const V t = ShiftRight(Add(Abs(d), Narrow(s.rounding, width)), Narrow(s.shiftDown, width));
    RegisterWalk<V> walk;
    walk.taken = Mul(t, weights);
    walk.products = Mul(coefs, d);
    if constexpr (kFirst) walk.before = SumsBelow(walk.taken, below);
    else walk.before = SumsBelow(walk.taken, carried, below);
    const V walking = Exceeds(Narrow(s.eMagnitude, width), walk.before);
    // walking is -1 or 0; as a factor rather than a mask, so that the
    // compiler does not make it a select, which needs copies of it
    coefs = Mla(coefs, Mul(SignOf(d), Narrow(s.eSign, width)), walking);
    return walk;
}

int32_t LaneStart(int32_t coefCount);

template <int N>
void UnpredictLanes(const PredictorBlock& block, int32_t count) {
    using Lanes = NeonLanes<N>;
    constexpr int kHigh = Lanes::kHigh;
    using High = std::conditional_t<kHigh == 2, int32x2_t, int32x4_t>;
    const int32_t start = LaneStart(N);
    PortableFixedOrderLoop(N)(block.residuals, block.output, start, block.coefs, block.chanBits,
                              block.quantShift);

    const int32_t* const residuals = block.residuals;
    int32_t* const output = block.output;
    const int32_t quantShift = block.quantShift;
    // reduction to chanBits (1..25 here) as a shift pair
    const uint32_t unusedBits = uint32_t(32 - block.chanBits);
    const uint32_t half = quantShift == 0 ? 0 : 1u << (quantShift - 1);

    int32_t lanes[4];
    LaneCoefs<N>(block.coefs, 0, lanes);
    int32x4_t coefsLow = vld1q_s32(lanes);
    LaneWeights<N>(0, lanes);
    const int32x4_t weightsLow = vld1q_s32(lanes);
    LaneCoefs<N>(block.coefs, 4, lanes);
    High coefsHigh = Load(lanes, High{});
    LaneWeights<N>(4, lanes);
    const High weightsHigh = Load(lanes, High{});
    // Lanes of steps below 0 (window values older than top) exist in
    // register 0 when N leaves room in the registers; their e is taken as
    // 0, so they never walk.
    for (int k = 0; k < 4; ++k) lanes[k] = Lanes::StepOf(k) >= 0 ? -1 : 0;
    constexpr bool kLanesBeforeTop = Lanes::StepOf(0) < 0;
    const int32x4_t mayWalk = vld1q_s32(lanes);

    static constexpr int32_t kBelow[3][4] = {{0, 1, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    const int32x4_t below[3] = {vld1q_s32(kBelow[0]), vld1q_s32(kBelow[1]),
                                vld1q_s32(kBelow[2])};
    const int32x4_t roundUp = vdupq_n_s32(int32_t((1u << quantShift) - 1));
    SampleLanes s;
    s.shiftDown = vdupq_n_s32(-quantShift);
    int32_t newestCoef = block.coefs[0];
    uint32_t previous = uint32_t(output[start - 1]);

    const int32_t* residualAt = residuals + start;
    for (int32_t* out = output + start; out != output + count; ++out, ++residualAt) {
        const int32_t* const topAt = out - N - 1;
        s.top = vld1q_dup_s32(topAt);
        const int32x4_t eLanes = vld1q_dup_s32(residualAt);
        s.rounding = vandq_s32(vshrq_n_s32(eLanes, 31), roundUp);
        s.eMagnitude = vabsq_s32(eLanes);
        s.eSign = SignOf(eLanes);
        const int32x4_t eSignLow = kLanesBeforeTop ? vandq_s32(s.eSign, mayWalk) : s.eSign;
        const int32_t* const window = out - 1 - Lanes::kLanes;
        // minus the newest step's move: -sign(e) when it runs (a compare's -1
        // times sign(e)), in the last lane
        int32_t move;
        int32x2_t older;
        {
            SampleLanes low = s;
            low.eSign = eSignLow;
            const RegisterWalk<int32x4_t> walk =
                WalkRegister<int32x4_t, true>(low, window, coefsLow, weightsLow, int32x4_t{}, below);
            const int32x4_t totals = WithLastLane(walk.before, walk.taken, below);
            older = HalfSum(walk.products);
            if constexpr (kHigh == 0) {
                move = LastLane(Mul(Exceeds(s.eMagnitude, totals), s.eSign));
            } else {
                const RegisterWalk<High> high = WalkRegister<High, false>(
                    s, window + 4, coefsHigh, weightsHigh, Broadcast(totals, High{}), below);
                const High all = WithLastLane(high.before, high.taken, below);
                move = LastLane(Mul(Exceeds(Narrow(s.eMagnitude, High{}), all),
                                    Narrow(s.eSign, High{})));
                older = vadd_s32(older, HalfSum(high.products));
            }
        }
        older = vpadd_s32(older, older);

        const uint32_t top = uint32_t(*topAt);
        const int32_t e = *residualAt;
        const int32_t newestDiff = int32_t(top - previous);
        const uint32_t sum =
            half - uint32_t(vget_lane_s32(older, 0)) - uint32_t(newestCoef) * uint32_t(newestDiff);
        const uint32_t sample = uint32_t(
            int32_t((top + uint32_t(e) + uint32_t(int32_t(sum) >> quantShift)) << unusedBits) >>
            unusedBits);
        *out = int32_t(sample);
        previous = sample;
        // sign(d[N]) as (d >> 31) | (-d >>> 31): three instructions, no compare
        const int32_t newestSign =
            (newestDiff >> 31) | int32_t((0u - uint32_t(newestDiff)) >> 31);
        newestCoef += move * newestSign;
    }

    vst1q_s32(lanes, coefsLow);
    StoreLaneCoefs<N>(block.coefs, 0, lanes);
    if constexpr (kHigh == 2) vst1_s32(lanes, coefsHigh);
    else vst1q_s32(lanes, coefsHigh);
    StoreLaneCoefs<N>(block.coefs, 4, lanes);
    block.coefs[0] = int16_t(newestCoef);
}

// Where the window load of the first lane sample stays inside the block.
int32_t LaneStart(int32_t coefCount) {
    const int32_t lanes = 4 + HighLanes(coefCount);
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
    return !MostlyZero(block.residuals + start, count - start);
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
