// The predictor's fixed-order loops for 2 to 6 coefficients in A32 code,
// for every 32-bit ARM core (see ArmKernels.h).
#include <cstdint>

#include "alac/LaneWalkBounds.h"
#include "alac/Predictor.h"
#include "alac/PredictorFastPaths.h"
#include "alac/arm/ArmKernels.h"

#if !defined(__arm__) || defined(__thumb__)
#error "PredictorA32.cpp is A32 code: build it with -marm"
#endif

namespace {

// The update walk after one sample, one asm statement, so that the
// condition flags carry the walk from step to step: every step runs under
// the flags of the step before it (gt while e > 0, mi while e < 0), a step
// that does not run leaves them as they were, and so the walk stops exactly
// where the step-by-step walk stops without a branch or a mask per step.
// That is exact only while e cannot overflow on the way, which the block
// bounds of LaneWalkBounds.h guarantee (samples of at most 25 bits, so
// |d| < 2^26 and every amount walked below 2^30, whatever e is: e moves
// towards 0 and cannot pass INT_MIN or INT_MAX); coefficients stay inside
// 16 bits there too, so they move in 32-bit registers without wrapping.
//
// Step w with d = top - x[w] and its coefficient cW = coefs[N - w]:
//   e > 0: cW -= sign(d) as cW - (d >> 31) - (-d >>> 31), e -= w * (|d| >> q)
//   e < 0: cW += sign(d) as cW + (d >> 31) + (-d >>> 31), e -= w * (-|d| >> q)
// |d| and -|d| are two instructions each from d >> 31; the weight is a
// shifted operand (w = 1, 2, 4), or one add first (3, 5, 6).
#define ALAC_STEP_LOAD(W, OFF)                         \
    "ldr %[d], [%[win], #" #OFF "]\n\t"                \
    "sub %[d], %[top], %[d]\n\t"                       \
    "rsb %[nd], %[d], #0\n\t"
#define ALAC_STEP_POS_COEF(W)                          \
    "subgt %[c" #W "], %[c" #W "], %[d], asr #31\n\t"  \
    "subgt %[c" #W "], %[c" #W "], %[nd], lsr #31\n\t" \
    "eor %[nd], %[d], %[d], asr #31\n\t"               \
    "sub %[nd], %[nd], %[d], asr #31\n\t"
#define ALAC_STEP_NEG_COEF(W)                          \
    "addmi %[c" #W "], %[c" #W "], %[d], asr #31\n\t"  \
    "addmi %[c" #W "], %[c" #W "], %[nd], lsr #31\n\t" \
    "eor %[nd], %[d], %[d], asr #31\n\t"               \
    "rsb %[nd], %[nd], %[d], asr #31\n\t"
#define ALAC_WEIGHT_1(CC) "sub" CC "s %[e], %[e], %[nd], asr %[q]\n\t"
#define ALAC_WEIGHT_2(CC) "asr %[nd], %[nd], %[q]\n\tsub" CC "s %[e], %[e], %[nd], lsl #1\n\t"
#define ALAC_WEIGHT_3(CC) \
    "asr %[nd], %[nd], %[q]\n\tadd %[nd], %[nd], %[nd], lsl #1\n\tsub" CC "s %[e], %[e], %[nd]\n\t"
#define ALAC_WEIGHT_4(CC) "asr %[nd], %[nd], %[q]\n\tsub" CC "s %[e], %[e], %[nd], lsl #2\n\t"
#define ALAC_WEIGHT_5(CC) \
    "asr %[nd], %[nd], %[q]\n\tadd %[nd], %[nd], %[nd], lsl #2\n\tsub" CC "s %[e], %[e], %[nd]\n\t"
#define ALAC_WEIGHT_6(CC)                                               \
    "asr %[nd], %[nd], %[q]\n\tadd %[nd], %[nd], %[nd], lsl #1\n\tsub" CC "s" \
    " %[e], %[e], %[nd], lsl #1\n\t"
#define ALAC_POS(W, OFF) ALAC_STEP_LOAD(W, OFF) ALAC_STEP_POS_COEF(W) ALAC_WEIGHT_##W("gt")
#define ALAC_NEG(W, OFF) ALAC_STEP_LOAD(W, OFF) ALAC_STEP_NEG_COEF(W) ALAC_WEIGHT_##W("mi")
// Leaves the walk once it has stopped: taken once per group of steps, not
// once per step, as where it stops depends on the data.
#define ALAC_POS_EXIT "ble 2f\n\t"
#define ALAC_NEG_EXIT "bpl 2f\n\t"

// The walk's text for N coefficients: e == 0 walks nothing, e < 0 goes to
// label 1.
#define ALAC_WALK_BEGIN "cmp %[e], #0\n\tbeq 2f\n\tblt 1f\n\t"
#define ALAC_WALK_MIDDLE "b 2f\n1:\n\t"
#define ALAC_WALK_END "2:\n\t"

#define ALAC_WALK_OPERANDS_COMMON                                                   \
    [e] "+r"(e), [d] "=&r"(d), [nd] "=&r"(nd)                                       \
    : [win] "r"(window), [top] "r"(top), [q] "r"(quantShift),                        \
      "m"(*reinterpret_cast<const int32_t(*)[N + 1]>(window))

template <int N>
struct Walk;

template <>
struct Walk<2> {
    static constexpr int N = 2;
    [[gnu::always_inline]] static void Run(const int32_t* window, int32_t top, int32_t e,
                                           int32_t quantShift, int32_t (&c)[N]) {
        int32_t d, nd;
        __asm__(ALAC_WALK_BEGIN ALAC_POS(1, 4) ALAC_POS(2, 8) ALAC_WALK_MIDDLE ALAC_NEG(1, 4)
                    ALAC_NEG(2, 8) ALAC_WALK_END
                : [c1] "+r"(c[1]), [c2] "+r"(c[0]), ALAC_WALK_OPERANDS_COMMON
                : "cc");
    }
};

template <>
struct Walk<3> {
    static constexpr int N = 3;
    [[gnu::always_inline]] static void Run(const int32_t* window, int32_t top, int32_t e,
                                           int32_t quantShift, int32_t (&c)[N]) {
        int32_t d, nd;
        __asm__(ALAC_WALK_BEGIN ALAC_POS(1, 4) ALAC_POS(2, 8) ALAC_POS(3, 12) ALAC_WALK_MIDDLE
                    ALAC_NEG(1, 4) ALAC_NEG(2, 8) ALAC_NEG(3, 12) ALAC_WALK_END
                : [c1] "+r"(c[2]), [c2] "+r"(c[1]), [c3] "+r"(c[0]), ALAC_WALK_OPERANDS_COMMON
                : "cc");
    }
};

template <>
struct Walk<4> {
    static constexpr int N = 4;
    [[gnu::always_inline]] static void Run(const int32_t* window, int32_t top, int32_t e,
                                           int32_t quantShift, int32_t (&c)[N]) {
        int32_t d, nd;
        __asm__(ALAC_WALK_BEGIN ALAC_POS(1, 4) ALAC_POS(2, 8) ALAC_POS_EXIT ALAC_POS(3, 12)
                    ALAC_POS(4, 16) ALAC_WALK_MIDDLE ALAC_NEG(1, 4) ALAC_NEG(2, 8) ALAC_NEG_EXIT
                        ALAC_NEG(3, 12) ALAC_NEG(4, 16) ALAC_WALK_END
                : [c1] "+r"(c[3]), [c2] "+r"(c[2]), [c3] "+r"(c[1]), [c4] "+r"(c[0]),
                  ALAC_WALK_OPERANDS_COMMON
                : "cc");
    }
};

template <>
struct Walk<5> {
    static constexpr int N = 5;
    [[gnu::always_inline]] static void Run(const int32_t* window, int32_t top, int32_t e,
                                           int32_t quantShift, int32_t (&c)[N]) {
        int32_t d, nd;
        __asm__(ALAC_WALK_BEGIN ALAC_POS(1, 4) ALAC_POS(2, 8) ALAC_POS(3, 12) ALAC_POS_EXIT
                    ALAC_POS(4, 16) ALAC_POS(5, 20) ALAC_WALK_MIDDLE ALAC_NEG(1, 4) ALAC_NEG(2, 8)
                        ALAC_NEG(3, 12) ALAC_NEG_EXIT ALAC_NEG(4, 16) ALAC_NEG(5, 20) ALAC_WALK_END
                : [c1] "+r"(c[4]), [c2] "+r"(c[3]), [c3] "+r"(c[2]), [c4] "+r"(c[1]),
                  [c5] "+r"(c[0]), ALAC_WALK_OPERANDS_COMMON
                : "cc");
    }
};

template <>
struct Walk<6> {
    static constexpr int N = 6;
    [[gnu::always_inline]] static void Run(const int32_t* window, int32_t top, int32_t e,
                                           int32_t quantShift, int32_t (&c)[N]) {
        int32_t d, nd;
        __asm__(ALAC_WALK_BEGIN ALAC_POS(1, 4) ALAC_POS(2, 8) ALAC_POS(3, 12) ALAC_POS_EXIT
                    ALAC_POS(4, 16) ALAC_POS(5, 20) ALAC_POS(6, 24) ALAC_WALK_MIDDLE
                        ALAC_NEG(1, 4) ALAC_NEG(2, 8) ALAC_NEG(3, 12) ALAC_NEG_EXIT
                            ALAC_NEG(4, 16) ALAC_NEG(5, 20) ALAC_NEG(6, 24) ALAC_WALK_END
                : [c1] "+r"(c[5]), [c2] "+r"(c[4]), [c3] "+r"(c[3]), [c4] "+r"(c[2]),
                  [c5] "+r"(c[1]), [c6] "+r"(c[0]), ALAC_WALK_OPERANDS_COMMON
                : "cc");
    }
};

// The first sample whose top (output[0], the unreduced first residual) lies
// outside the bounds is made by the portable loop, the rest here.
template <int N>
void UnpredictA32(const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs,
                  int32_t chanBits, int32_t quantShift) {
    const FixedOrderLoop portable = PortableFixedOrderLoop(N);
    const int32_t start = lane_walk::FirstLaneSample(N);
    const PredictorBlock block{residuals, output, coefs, N, chanBits, quantShift};
    if (!lane_walk::ShapeFits(block, count, start)) {
        portable(residuals, output, count, coefs, chanBits, quantShift);
        return;
    }
    portable(residuals, output, start, coefs, chanBits, quantShift);
    int32_t c[N];
    for (int j = 0; j < N; ++j) c[j] = coefs[j];
    // reduction to chanBits (1..25 here) as a shift pair
    const uint32_t unusedBits = uint32_t(32 - chanBits);
    const uint32_t half = quantShift == 0 ? 0 : 1u << (quantShift - 1);
    for (int32_t i = start; i < count; ++i) {
        const int32_t* const window = output + i - N - 1;
        const int32_t top = window[0];
        uint32_t sum = half;
#pragma GCC unroll 8
        for (int w = 1; w <= N; ++w) sum -= uint32_t(c[N - w]) * (uint32_t(top) - uint32_t(window[w]));
        const int32_t e = residuals[i];
        output[i] = int32_t((uint32_t(top) + uint32_t(e) + uint32_t(int32_t(sum) >> quantShift))
                            << unusedBits) >>
                    int32_t(unusedBits);
        Walk<N>::Run(window, top, e, quantShift, c);
    }
    for (int j = 0; j < N; ++j) coefs[j] = int16_t(c[j]);
}

}  // namespace

void UseA32FixedOrderLoops(FixedOrderLoopTable& table) {
    table.loops[1] = &UnpredictA32<2>;
    table.loops[2] = &UnpredictA32<3>;
    table.loops[3] = &UnpredictA32<4>;
    table.loops[4] = &UnpredictA32<5>;
    table.loops[5] = &UnpredictA32<6>;
}
