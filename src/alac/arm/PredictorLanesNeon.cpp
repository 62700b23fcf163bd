// The predictor's lane walk for 32-bit ARM with NEON (see NeonKernels.h).
#include <cstdint>
#include <type_traits>

#include "alac/LaneWalkBounds.h"
#include "alac/Predictor.h"
#include "alac/PredictorFastPaths.h"
#include "alac/arm/ArmKernels.h"
#include "alac/arm/NeonKernels.h"

#pragma GCC push_options
#pragma GCC target("fpu=neon")
#include <arm_neon.h>

namespace {

// Whether more than two thirds of the residuals are zero, counted on one
// group of four in every 32 values: the fixed-order loop skips the walk
// after a zero residual and is the faster one on silence and near-silence,
// while the lanes always walk. (The count only chooses between two exact
// loops; a block of 4096 samples still has 512 values counted.) The groups
// are counted 16 at a time, and the count stops once the groups seen decide
// it either way: on music after about a third of the block.
bool MostlyZero(const int32_t* values, int32_t count) {
    constexpr int32_t kStride = 32;           // values from one counted group to the next
    constexpr int32_t kChunk = 16 * kStride;  // values spanned by 16 counted groups
    const int32_t sampled = count >= 4 ? ((count - 4) / kStride + 1) * 4 : 0;
    const int32_t most = sampled / 3 * 2;  // mostly zero: more zeros than this
    int32_t zeros = 0, seen = 0;
    for (int32_t j = 0; j + 4 <= count;) {
        const int32_t stop = count - j > kChunk ? j + kChunk : count;
        int32x4_t zeroCounts = vdupq_n_s32(0);  // minus the zeros seen, per lane
        for (; j + 4 <= stop; j += kStride, seen += 4) {
            const int32x4_t v = vld1q_s32(values + j);
            zeroCounts = vaddq_s32(zeroCounts, vreinterpretq_s32_u32(vceqq_s32(v, vdupq_n_s32(0))));
        }
        int32x2_t sum = vpadd_s32(vget_low_s32(zeroCounts), vget_high_s32(zeroCounts));
        sum = vpadd_s32(sum, sum);
        zeros -= vget_lane_s32(sum, 0);
        if (zeros > most) return true;
        // so many groups' values not zero that the zeros cannot pass most
        if (seen - zeros >= sampled - most) return false;
    }
    return zeros > most;
}

// Lanes above the first four: none up to 5 coefficients, two for 6 (steps 0,
// the top with d = 0, to 5) and 7 (steps 1 to 6), four for 8 (steps 0 to 7).
constexpr int HighLanes(int32_t coefCount) { return coefCount <= 5 ? 0 : coefCount <= 7 ? 2 : 4; }

// One channel's predictor with N coefficients (the loop is written for 2..8;
// kLaneLoops below takes it from kFewestLaneCoefs on).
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
// when |e| is larger than the amount taken by steps 1..w-1. Each lane sums
// the steps up to its own (a few multiply-accumulates by lane) and is
// compared with |e|: the compare of lane k says whether the step of lane
// k + 1 runs, so the compares move one lane up to become the walking
// lanes, and the last lane's says whether the newest step runs.
// |e| is compared as an unsigned magnitude (INT_MIN as 2^31), which needs
// no bound on the residuals: the amounts stay below 2^30, so a residual of
// 2^30 or more walks every step, as the step-by-step walk does (its e
// cannot cross 0, nor wrap, on the way).
//
// Latency: the serial chain through each sample is in core registers,
// output[i - 1] -> d[N] (sub) -> sum minus coefs[0] * d[N] (mls) ->
// shift (asr) -> add -> reduce (lsl, asr) -> output[i]: six dependent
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
    static constexpr bool HasLane(int lane) { return StepOf(lane) >= 1 && StepOf(lane) < N; }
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
        if (NeonLanes<N>::HasLane(first + k)) coefs[N - NeonLanes<N>::StepOf(first + k)] = int16_t(c[k]);
}

// Lane arithmetic on four lanes (q registers) and on two (d registers).
inline int32x4_t Sub(int32x4_t a, int32x4_t b) { return vsubq_s32(a, b); }
inline int32x2_t Sub(int32x2_t a, int32x2_t b) { return vsub_s32(a, b); }
inline int32x4_t Mul(int32x4_t a, int32x4_t b) { return vmulq_s32(a, b); }
inline int32x2_t Mul(int32x2_t a, int32x2_t b) { return vmul_s32(a, b); }
inline int32x4_t Mla(int32x4_t acc, int32x4_t a, int32x4_t b) { return vmlaq_s32(acc, a, b); }
inline int32x2_t Mla(int32x2_t acc, int32x2_t a, int32x2_t b) { return vmla_s32(acc, a, b); }
// acc + |a - b|
inline int32x4_t AddDistance(int32x4_t acc, int32x4_t a, int32x4_t b) { return vabaq_s32(acc, a, b); }
inline int32x2_t AddDistance(int32x2_t acc, int32x2_t a, int32x2_t b) { return vaba_s32(acc, a, b); }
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
// sign(a) * sign(b) from b's sign (-1, 0 or +1): the rounding doubling
// multiply's high half of INT_MAX, 0 or INT_MIN times that is 1, 0 or -1
// times it (rounded, 2^31 +- 1 over 2^32 gives 1; exact for INT_MIN).
inline int32x4_t TimesSignOf(int32x4_t a, int32x4_t bSign) {
    return vqrdmulhq_s32(vqshlq_n_s32(a, 31), bSign);
}
inline int32x2_t TimesSignOf(int32x2_t a, int32x2_t bSign) { return vqrdmulh_s32(vqshl_n_s32(a, 31), bSign); }
inline int32x4_t Load(const int32_t* p, int32x4_t) { return vld1q_s32(p); }
inline int32x2_t Load(const int32_t* p, int32x2_t) { return vld1_s32(p); }
inline int32x4_t Narrow(int32x4_t v, int32x4_t) { return v; }
inline int32x2_t Narrow(int32x4_t v, int32x2_t) { return vget_low_s32(v); }

// The walk sums of a register are a sum of columns, one per lane j with a
// step: its step number in lanes j and up, 0 below, times t of lane j (a
// multiply-accumulate by lane, which reads only t, so the sums may live in
// any register).
template <typename V>
constexpr int kWidth = 4;
template <>
constexpr int kWidth<int32x2_t> = 2;

// The columns of the register whose lane 0 is lane `first`.
template <int N, typename V>
void LaneColumns(int first, V (&columns)[4]) {
    for (int j = 0; j < kWidth<V>; ++j) {
        int32_t column[4] = {};
        for (int k = j; k < kWidth<V>; ++k)
            column[k] = NeonLanes<N>::HasLane(first + j) ? NeonLanes<N>::StepOf(first + j) : 0;
        columns[j] = Load(column, V{});
    }
}

template <int kLane>
inline int32x2_t HalfWith(int32x4_t v) {
    if constexpr (kLane < 2) return vget_low_s32(v);
    else return vget_high_s32(v);
}
template <int kLane>
inline int32x2_t HalfWith(int32x2_t v) {
    return v;
}
template <int kLane>
inline int32x4_t MulByLane(int32x4_t column, int32x4_t t) {
    return vmulq_lane_s32(column, HalfWith<kLane>(t), kLane & 1);
}
template <int kLane>
inline int32x2_t MulByLane(int32x2_t column, int32x2_t t) {
    return vmul_lane_s32(column, t, kLane & 1);
}
template <int kLane>
inline int32x4_t MlaByLane(int32x4_t sums, int32x4_t column, int32x4_t t) {
    return vmlaq_lane_s32(sums, column, HalfWith<kLane>(t), kLane & 1);
}
template <int kLane>
inline int32x2_t MlaByLane(int32x2_t sums, int32x2_t column, int32x2_t t) {
    return vmla_lane_s32(sums, column, t, kLane & 1);
}

// The lowest lane of a register with a step (there is one in every
// register).
template <int N, int kFirst>
constexpr int FirstStepLane() {
    int j = 0;
    while (!NeonLanes<N>::HasLane(kFirst + j)) ++j;
    return j;
}

// sums plus the columns of the lanes from J on that have a step.
template <int N, int kFirst, int J, typename V>
[[gnu::always_inline]] inline V AddColumns(V sums, const V (&columns)[4], V t) {
    if constexpr (J >= kWidth<V>) {
        return sums;
    } else {
        if constexpr (NeonLanes<N>::HasLane(kFirst + J)) sums = MlaByLane<J>(sums, columns[J], t);
        return AddColumns<N, kFirst, J + 1>(sums, columns, t);
    }
}

// v plus the last lane of the low register's sums in every lane (ones is 1
// in every lane).
inline int32x4_t AddCarry(int32x4_t v, int32x4_t low, int32x4_t ones) {
    return vmlaq_lane_s32(v, ones, vget_high_s32(low), 1);
}
inline int32x2_t AddCarry(int32x2_t v, int32x4_t low, int32x4_t ones) {
    return vmla_lane_s32(v, vget_low_s32(ones), vget_high_s32(low), 1);
}

// The lanes one up: lane 0 from the last lane of `before`, lane k from lane
// k - 1 of v.
inline int32x4_t OneUp(int32x4_t before, int32x4_t v) { return vextq_s32(before, v, 3); }
inline int32x2_t OneUp(int32x4_t before, int32x2_t v) { return vext_s32(vget_high_s32(before), v, 1); }
inline int32x2_t HalfSum(int32x4_t v) { return vadd_s32(vget_low_s32(v), vget_high_s32(v)); }
inline int32_t LastLane(int32x4_t v) { return vgetq_lane_s32(v, 3); }
inline int32_t LastLane(int32x2_t v) { return vget_lane_s32(v, 1); }

// What one sample shares among the lane registers.
struct SampleLanes {
    int32x4_t top;
    int32x4_t rounding;    // 2^quantShift - 1 where e < 0
    int32x4_t eMagnitude;  // unsigned: INT_MIN gives 2^31
    int32x4_t eSign;
    int32x4_t shiftDown;  // -quantShift
};

// One register's part of a sample.
template <typename V>
struct RegisterWalk {
    V d;
    V sums;     // what the steps up to each lane's take
    V exceeds;  // -1 where |e| is larger than sums: the next step runs
};

// The register's differences and walk sums; carried (absent for register 0)
// is the register below's sums, whose last lane is added to every lane.
template <int N, int kFirst, typename V>
[[gnu::always_inline]] inline RegisterWalk<V> SumRegister(const SampleLanes& s, const int32_t* window,
                                                          const V (&columns)[4], int32x4_t carried,
                                                          int32x4_t ones) {
    const V width{};
    const V top = Narrow(s.top, width);
    const V x = Load(window, width);
    RegisterWalk<V> walk;
    walk.d = Sub(top, x);
    const V t = ShiftRight(AddDistance(Narrow(s.rounding, width), top, x), Narrow(s.shiftDown, width));
    constexpr int kLow = FirstStepLane<N, kFirst>();
    walk.sums = AddColumns<N, kFirst, kLow + 1>(MulByLane<kLow>(columns[kLow], t), columns, t);
    if constexpr (kFirst != 0) walk.sums = AddCarry(walk.sums, carried, ones);
    walk.exceeds = Exceeds(Narrow(s.eMagnitude, width), walk.sums);
    return walk;
}

// Moves the register's coefficients of the steps that run: step w runs
// when |e| exceeds the sum of steps 1..w-1, the lane below's (for lane 0,
// the last lane of exceedsBelow).
template <typename V, typename B>
[[gnu::always_inline]] inline void MoveCoefs(const SampleLanes& s, const RegisterWalk<V>& walk,
                                             B exceedsBelow, V& coefs) {
    const V width{};
    // -1 or 0; as a factor rather than a mask, so that the compiler does not
    // make it a select, which needs copies of it
    const V walking = OneUp(exceedsBelow, walk.exceeds);
    coefs = Mla(coefs, TimesSignOf(walk.d, Narrow(s.eSign, width)), walking);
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
    int32x4_t columnsLow[4];
    LaneColumns<N>(0, columnsLow);
    LaneCoefs<N>(block.coefs, 4, lanes);
    High coefsHigh = Load(lanes, High{});
    High columnsHigh[4];
    LaneColumns<N>(4, columnsHigh);
    // Lanes of steps below 0 (window values older than top) exist in
    // register 0 when N leaves room in the registers; their e is taken as
    // 0, so they never walk.
    for (int k = 0; k < 4; ++k) lanes[k] = Lanes::StepOf(k) >= 0 ? -1 : 0;
    constexpr bool kLanesBeforeTop = Lanes::StepOf(0) < 0;
    const int32x4_t mayWalk = vld1q_s32(lanes);

    const int32x4_t minusOne = vdupq_n_s32(-1);
    const int32x4_t ones = vdupq_n_s32(1);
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
        const int32_t* const window = out - 1 - Lanes::kLanes;
        // minus the newest step's move: -sign(e) when it runs (a compare's -1
        // times sign(e)), in the last lane
        int32_t move;
        int32x2_t older;
        {
            const RegisterWalk<int32x4_t> low =
                SumRegister<N, 0, int32x4_t>(s, window, columnsLow, minusOne, ones);
            const int32x4_t products = Mul(coefsLow, low.d);
            SampleLanes lowLanes = s;
            if constexpr (kLanesBeforeTop) lowLanes.eSign = vandq_s32(s.eSign, mayWalk);
            // lane 0 walks whenever e is not 0; where it has no step its
            // difference is 0 (the top's own lane) or its sign(e) is masked
            // off, and any value does
            if constexpr (Lanes::HasLane(0)) MoveCoefs(lowLanes, low, minusOne, coefsLow);
            else MoveCoefs(lowLanes, low, low.exceeds, coefsLow);
            if constexpr (kHigh == 0) {
                older = HalfSum(products);
                move = LastLane(Mul(low.exceeds, s.eSign));
            } else {
                const RegisterWalk<High> high =
                    SumRegister<N, 4, High>(s, window + 4, columnsHigh, low.sums, ones);
                if constexpr (kHigh == 4) {
                    older = HalfSum(Mla(products, coefsHigh, high.d));
                } else {
                    older = Mla(HalfSum(products), coefsHigh, high.d);
                }
                MoveCoefs(s, high, low.exceeds, coefsHigh);
                move = LastLane(Mul(high.exceeds, Narrow(s.eSign, High{})));
            }
        }
        older = vpadd_s32(older, older);

        const uint32_t top = uint32_t(*topAt);
        const int32_t e = *residualAt;
        const int32_t newestDiff = int32_t(top - previous);
        const uint32_t sum =
            half - uint32_t(vget_lane_s32(older, 0)) - uint32_t(newestCoef) * uint32_t(newestDiff);
        const uint32_t sample = uint32_t(
            int32_t((top + uint32_t(e) + uint32_t(int32_t(sum) >> quantShift)) << unusedBits) >> unusedBits);
        *out = int32_t(sample);
        previous = sample;
        // sign(d[N]) as (d >> 31) | (-d >>> 31): three instructions, no compare
        const int32_t newestSign = (newestDiff >> 31) | int32_t((0u - uint32_t(newestDiff)) >> 31);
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

// The fewest coefficients the one-channel lanes take. Below 7 the A32
// fixed-order loop, walk and mispredictions included, takes fewer cycles a
// sample than one channel's lanes in LLVM's Cortex-A9 and Cortex-A57 models
// of the whole run, though at 5 and 6 more instructions; the cycles decide
// (figures in src/alac/README.md, "Kernels chosen by modelled cycles").
constexpr int32_t kFewestLaneCoefs = 7;

// The counts below that LanesFitNeon accepts all the same: in A32 builds 4
// and 6, for the pair loops, whose two channels share the lane registers; a
// block of 4 or 6 that is not paired so goes to the A32 fixed-order loop.
constexpr bool OnlyInPairs(int32_t coefCount) {
#if defined(__arm__) && !defined(__thumb__)
    return coefCount == 4 || coefCount == 6;
#else
    return false;
#endif
}

constexpr LaneLoop kLaneLoops[] = {&UnpredictLanes<7>, &UnpredictLanes<8>};

}  // namespace

bool LanesFitNeon(const PredictorBlock& block, int32_t count) {
    const int32_t n = block.coefCount;
    if (n > lane_walk::kMaxCoefs) return false;
    if (n < kFewestLaneCoefs && !OnlyInPairs(n)) return false;
    const int32_t start = LaneStart(n);
    if (!lane_walk::ShapeFits(block, count, start)) return false;
    return !MostlyZero(block.residuals + start, count - start);
}

void UnpredictLanesNeon(const PredictorBlock& block, int32_t count) {
    const int32_t n = block.coefCount;
    if (n < kFewestLaneCoefs) {
        kA32FixedOrderLoops.loops[n - 1](block.residuals, block.output, count, block.coefs, block.chanBits,
                                         block.quantShift);
        return;
    }
    kLaneLoops[n - kFewestLaneCoefs](block, count);
}

void UnpredictLanePairNeon(const PredictorBlock& first, const PredictorBlock& second, int32_t count) {
#if defined(__arm__) && !defined(__thumb__)
    if (PairFitsNeon(first, second)) {
        if (first.coefCount == 4) UnpredictFourPairNeon(first, second, count);
        else if (first.coefCount == 6) UnpredictSixPairNeon(first, second, count);
        else UnpredictEightPairNeon(first, second, count);
        return;
    }
#endif
    UnpredictLanesNeon(first, count);
    UnpredictLanesNeon(second, count);
}

#pragma GCC pop_options
