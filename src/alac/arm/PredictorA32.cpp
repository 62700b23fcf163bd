// The predictor's fixed-order loops for 2 to 8 coefficients in A32 code,
// for every 32-bit ARM core (see ArmKernels.h).
#include <cstdint>
#include <utility>

#include "alac/FixedOrderLoop.h"
#include "alac/LaneWalkBounds.h"
#include "alac/Predictor.h"
#include "alac/PredictorFastPaths.h"
#include "alac/arm/ArmKernels.h"

#if !defined(__arm__) || defined(__thumb__)
#error "PredictorA32.cpp is A32 code: build it with -marm"
#endif

namespace {

// The loop from sample `start` on is one asm statement: GCC keeps the
// coefficients in registers across the walk's conditional steps only if
// nothing else needs registers, and it would spill and reload all of them
// every sample otherwise. The loop runs in place: each sample's residual is
// read from where the sample is then stored (UnpredictA32 copies the
// residuals there first when they are apart), so one pointer walks both.
// The registers: the window pointer, top, e, two temporaries, the shift and
// the coefficients (the newest of 7 stays on the stack, and so do the half,
// the reduction shift and the end), 12 up to 7 coefficients and 14 for 8;
// the registers left keep the first differences of the sum for the walk's
// first steps (every one up to 4 coefficients, where the sample is made in
// top and the temporary d is not needed, three at 5, two at 6 and 7), so
// that those steps neither load nor subtract again; up to 4 coefficients
// the end is a register too. Per sample, with the window at win (top at
// win[0], x[w] at win[w], the sample made at win[N + 1]):
//
//   sum = half - sum over w of cW * (top - x[w])         (ldr, sub, mls each)
//   out = reduce(top + e + (sum >> q))                   (add, add, then
//         lsl, asr; or one sbfx for a width of 16 or 17 bits, kBits)
//   the update walk, below
//
// The walk is one chain of conditional steps, so that the condition flags
// carry it from step to step: every step runs under the flags of the step
// before it (gt while e > 0, mi while e < 0), a step that does not run
// leaves them as they were, and so the walk stops exactly where the
// step-by-step walk stops without a branch or a mask per step. That is
// exact only while e cannot overflow on the way, which the block bounds of
// LaneWalkBounds.h guarantee whatever e is: with samples of at most 25 bits
// |d| < 2^25, so one step moves e by less than 8 * 2^25 = 2^28, and a step
// runs only while e is still on its first side of 0. Coefficients stay
// inside 16 bits there too, so they move in 32-bit registers without
// wrapping. The branches left are the sign of e and the walk's exits, where
// it stops depending on the data: one after the first three steps from 5
// coefficients on, and another after six for 7 and 8. Each side of the walk
// ends in its own copy of the loop's test, so neither branches to it.
//
// Step w with d = top - x[w] and its coefficient cW = coefs[N - w]:
//   e > 0: cW -= sign(d) as cW - (d >> 31) - (-d >>> 31), e -= w * (|d| >> q)
//   e < 0: cW += sign(d) as cW + (d >> 31) + (-d >>> 31), e -= w * (-|d| >> q)
// |d| and -|d| are two instructions each from d >> 31; the weight is a
// shifted operand (w = 1, 2, 4, 8), or one add first (3, 5, 6, 7).
//
// The serial chain from one sample to the next is x[N] = the sample just
// made (ldr), sub, mls, add (the shifted sum), the reduction, str: the
// sample's own store and reload, one multiply-accumulate and three or four
// single-cycle steps; the walk's updates of coefficients other than cN feed
// only later sums, and e's chain through the walk ends in the flags of the
// exit.
//
// GCC puts inline asm in divided syntax: a conditional flag-setting
// subtract is "subgts".
//
// A difference top - x[w] into register D: %[d], or %[kW] where it is kept
// for the walk's step W, which then neither loads nor subtracts again.
#define ZELKALAC_A32_D "%[d]"
#define ZELKALAC_A32_K(W) "%[k" #W "]"
#define ZELKALAC_A32_DIFF(D, OFF) \
    "ldr " D ", [%[win], #" #OFF  \
    "]\n\t"                       \
    "sub " D ", %[top], " D "\n\t"
#define ZELKALAC_A32_SUM(W, OFF) \
    ZELKALAC_A32_DIFF(ZELKALAC_A32_D, OFF) "mls %[nd], %[c" #W "], %[d], %[nd]\n\t"
#define ZELKALAC_A32_SUM_KEPT(W, OFF) \
    ZELKALAC_A32_DIFF(ZELKALAC_A32_K(W), OFF) "mls %[nd], %[c" #W "], %[k" #W "], %[nd]\n\t"
// The first difference from the sample before's first two, as the window
// moves on by one: top - x[1] = (top' - x[2]') - (top' - x[1]'), with
// top' = x[0] and x[w]' = x[w - 1] the sample before's window. k1 and k2
// come into the loop as the differences of the sample before the first.
#define ZELKALAC_A32_SUM_NEXT_1   \
    "sub %[k1], %[k2], %[k1]\n\t" \
    "mls %[nd], %[c1], %[k1], %[nd]\n\t"
#define ZELKALAC_A32_STEP_LOAD(OFF) ZELKALAC_A32_DIFF(ZELKALAC_A32_D, OFF) "rsb %[nd], %[d], #0\n\t"
#define ZELKALAC_A32_STEP_KEPT(W) "rsb %[nd], %[k" #W "], #0\n\t"
#define ZELKALAC_A32_STEP_POS_COEF(W, D) \
    "subgt %[c" #W "], %[c" #W "], " D   \
    ", asr #31\n\t"                      \
    "subgt %[c" #W "], %[c" #W           \
    "], %[nd], lsr #31\n\t"              \
    "eor %[nd], " D ", " D               \
    ", asr #31\n\t"                      \
    "sub %[nd], %[nd], " D ", asr #31\n\t"
#define ZELKALAC_A32_STEP_NEG_COEF(W, D) \
    "addmi %[c" #W "], %[c" #W "], " D   \
    ", asr #31\n\t"                      \
    "addmi %[c" #W "], %[c" #W           \
    "], %[nd], lsr #31\n\t"              \
    "eor %[nd], " D ", " D               \
    ", asr #31\n\t"                      \
    "rsb %[nd], %[nd], " D ", asr #31\n\t"
#define ZELKALAC_A32_WEIGHT_1(CC) "sub" CC "s %[e], %[e], %[nd], asr %[q]\n\t"
#define ZELKALAC_A32_WEIGHT_2(CC) "asr %[nd], %[nd], %[q]\n\tsub" CC "s %[e], %[e], %[nd], lsl #1\n\t"
#define ZELKALAC_A32_WEIGHT_3(CC) \
    "asr %[nd], %[nd], %[q]\n\tadd %[nd], %[nd], %[nd], lsl #1\n\tsub" CC "s %[e], %[e], %[nd]\n\t"
#define ZELKALAC_A32_WEIGHT_4(CC) "asr %[nd], %[nd], %[q]\n\tsub" CC "s %[e], %[e], %[nd], lsl #2\n\t"
#define ZELKALAC_A32_WEIGHT_5(CC) \
    "asr %[nd], %[nd], %[q]\n\tadd %[nd], %[nd], %[nd], lsl #2\n\tsub" CC "s %[e], %[e], %[nd]\n\t"
#define ZELKALAC_A32_WEIGHT_6(CC) \
    "asr %[nd], %[nd], %[q]\n\tadd %[nd], %[nd], %[nd], lsl #1\n\tsub" CC "s %[e], %[e], %[nd], lsl #1\n\t"
#define ZELKALAC_A32_WEIGHT_7(CC) \
    "asr %[nd], %[nd], %[q]\n\trsb %[nd], %[nd], %[nd], lsl #3\n\tsub" CC "s %[e], %[e], %[nd]\n\t"
#define ZELKALAC_A32_WEIGHT_8(CC) "asr %[nd], %[nd], %[q]\n\tsub" CC "s %[e], %[e], %[nd], lsl #3\n\t"
// The newest coefficient of 7 is kept on the stack (%[cm]): in the sum it
// passes through e, which is loaded only after it, and in the walk's last
// step through top, which that step is the last to read.
#define ZELKALAC_A32_SUM_MEM(OFF) \
    "ldr %[d], [%[win], #" #OFF   \
    "]\n\t"                       \
    "sub %[d], %[top], %[d]\n\t"  \
    "ldr %[e], %[cm]\n\t"         \
    "mls %[nd], %[e], %[d], %[nd]\n\t"
#define ZELKALAC_A32_POS_MEM(W, OFF)           \
    ZELKALAC_A32_STEP_LOAD(OFF)                \
    "ldr %[top], %[cm]\n\t"                    \
    "subgt %[top], %[top], %[d], asr #31\n\t"  \
    "subgt %[top], %[top], %[nd], lsr #31\n\t" \
    "str %[top], %[cm]\n\t"                    \
    "eor %[nd], %[d], %[d], asr #31\n\t"       \
    "sub %[nd], %[nd], %[d], asr #31\n\t" ZELKALAC_A32_WEIGHT_##W("gt")
#define ZELKALAC_A32_NEG_MEM(W, OFF)           \
    ZELKALAC_A32_STEP_LOAD(OFF)                \
    "ldr %[top], %[cm]\n\t"                    \
    "addmi %[top], %[top], %[d], asr #31\n\t"  \
    "addmi %[top], %[top], %[nd], lsr #31\n\t" \
    "str %[top], %[cm]\n\t"                    \
    "eor %[nd], %[d], %[d], asr #31\n\t"       \
    "rsb %[nd], %[nd], %[d], asr #31\n\t" ZELKALAC_A32_WEIGHT_##W("mi")
#define ZELKALAC_A32_POS(W, OFF) \
    ZELKALAC_A32_STEP_LOAD(OFF) ZELKALAC_A32_STEP_POS_COEF(W, ZELKALAC_A32_D) ZELKALAC_A32_WEIGHT_##W("gt")
#define ZELKALAC_A32_NEG(W, OFF) \
    ZELKALAC_A32_STEP_LOAD(OFF) ZELKALAC_A32_STEP_NEG_COEF(W, ZELKALAC_A32_D) ZELKALAC_A32_WEIGHT_##W("mi")
#define ZELKALAC_A32_POS_KEPT(W) \
    ZELKALAC_A32_STEP_KEPT(W) ZELKALAC_A32_STEP_POS_COEF(W, ZELKALAC_A32_K(W)) ZELKALAC_A32_WEIGHT_##W("gt")
#define ZELKALAC_A32_NEG_KEPT(W) \
    ZELKALAC_A32_STEP_KEPT(W) ZELKALAC_A32_STEP_NEG_COEF(W, ZELKALAC_A32_K(W)) ZELKALAC_A32_WEIGHT_##W("mi")
#define ZELKALAC_A32_POS_EXIT "ble 4f\n\t"
#define ZELKALAC_A32_NEG_EXIT "bpl 4f\n\t"

// The reduction of the sample in register T to chanBits: a shift pair by
// 32 - chanBits (from the stack, through nd, free once the sum is added),
// or one signed field extract of kBits bits.
#define ZELKALAC_A32_REDUCE_SHIFTS(T) \
    "ldr %[nd], %[unused]\n\t"        \
    "lsl " T ", " T                   \
    ", %[nd]\n\t"                     \
    "asr " T ", " T ", %[nd]\n\t"
#define ZELKALAC_A32_REDUCE_FIELD(T) "sbfx " T ", " T ", #0, %[bits]\n\t"
// The loop's test, T free: the end from the stack, or in a register.
#define ZELKALAC_A32_END_MEM(T) "ldr " T ", %[end]\n\tcmp %[win], " T "\n\t"
#define ZELKALAC_A32_END_REG(T) "cmp %[win], %[end]\n\t"
#define ZELKALAC_A32_NEXT(T, END) "add %[win], %[win], #4\n\t" END(T) "bne 1b\n\t"

// SUMS: the sum terms; OUT: the offset of the sample made (and of its
// residual); POS, NEG: the walk's steps for e > 0 and e < 0; T: the register
// the sample is made in (d, or top where every difference is kept and the
// walk reads no window); REDUCE, END: as above.
#define ZELKALAC_A32_LOOP_IN(T, SUMS, OUT, POS, NEG, REDUCE, END) \
    "1:\n\t"                                                      \
    "ldr %[top], [%[win]]\n\t"                                    \
    "ldr %[nd], %[half]\n\t" SUMS                                 \
    "ldr %[e], [%[win], #" #OUT                                   \
    "]\n\t"                                                       \
    "add " T                                                      \
    ", %[top], %[e]\n\t"                                          \
    "add " T ", " T                                               \
    ", %[nd], asr %[q]\n\t" REDUCE(T) "str " T ", [%[win], #" #OUT \
    "]\n\t"                                                       \
    "cmp %[e], #0\n\t"                                            \
    "beq 4f\n\t"                                                  \
    "blt 3f\n\t" POS ZELKALAC_A32_NEXT(T, END) "b 5f\n"           \
    "3:\n\t" NEG                                                  \
    "4:\n\t" ZELKALAC_A32_NEXT(T, END) "5:\n\t"
#define ZELKALAC_A32_LOOP(SUMS, OUT, POS, NEG, REDUCE) \
    ZELKALAC_A32_LOOP_IN(ZELKALAC_A32_D, SUMS, OUT, POS, NEG, REDUCE, ZELKALAC_A32_END_MEM)
#define ZELKALAC_A32_LOOP_ALL_KEPT(SUMS, OUT, POS, NEG, REDUCE) \
    ZELKALAC_A32_LOOP_IN("%[top]", SUMS, OUT, POS, NEG, REDUCE, ZELKALAC_A32_END_REG)

#define ZELKALAC_A32_LOOP_OPERANDS \
    [win] "+r"(window), [top] "=&r"(top), [e] "=&r"(e), [d] "=&r"(d), [nd] "=&r"(nd)
#define ZELKALAC_A32_ALL_KEPT_OPERANDS [win] "+r"(window), [top] "=&r"(top), [e] "=&r"(e), [nd] "=&r"(nd)
#define ZELKALAC_A32_INPUTS_END_MEM \
    [q] "r"(quantShift), [half] "m"(half), [unused] "m"(unusedBits), [end] "m"(windowEnd), [bits] "i"(kBits)
#define ZELKALAC_A32_INPUTS_END_REG \
    [q] "r"(quantShift), [half] "m"(half), [unused] "m"(unusedBits), [end] "r"(windowEnd), [bits] "i"(kBits)

// The asm statement of LOOP (a macro of REDUCE), with the reduction kBits
// asks for; OUTPUTS and INPUTS name the operand lists.
// NOLINTBEGIN(bugprone-macro-parentheses): LOOP names a macro that makes the
// asm text, OUTPUTS and INPUTS operand lists; none is an expression.
#define ZELKALAC_A32_RUN(LOOP, OUTPUTS, INPUTS)                                               \
    if constexpr (kBits == 0) {                                                               \
        __asm__ volatile(LOOP(ZELKALAC_A32_REDUCE_SHIFTS) : OUTPUTS:INPUTS : "cc", "memory"); \
    } else {                                                                                  \
        __asm__ volatile(LOOP(ZELKALAC_A32_REDUCE_FIELD) : OUTPUTS:INPUTS : "cc", "memory");  \
    }
// NOLINTEND(bugprone-macro-parentheses)

// Runs the samples whose window starts at window up to windowEnd (at least
// one), each residual where its sample goes (win[N + 1]).
struct LoopState {
    int32_t* window;
    const int32_t* windowEnd;
    int32_t quantShift;
    uint32_t half;
    uint32_t unusedBits;  // reduction to chanBits (1..25 here) as a shift pair
};

// Loop<N>::Run<kBits>: kBits 16 or 17 reduces to that width by a field
// extract; 0 to any width, by the shift pair.
template <int N>
struct Loop;

#define ZELKALAC_A32_LOOP_PROLOGUE                \
    int32_t* window = s.window;                   \
    const int32_t* const windowEnd = s.windowEnd; \
    const int32_t quantShift = s.quantShift;      \
    const uint32_t half = s.half;                 \
    const uint32_t unusedBits = s.unusedBits;     \
    int32_t top, e, nd

// k1 and k2 of the sample before the first (whose window starts one
// sample before s.window, at most at output[0]).
#define ZELKALAC_A32_DIFFERENCES_BEFORE                                   \
    int32_t k1 = int32_t(uint32_t(s.window[-1]) - uint32_t(s.window[0])); \
    int32_t k2 = int32_t(uint32_t(s.window[-1]) - uint32_t(s.window[1]))

#define ZELKALAC_A32_LOOP_2(REDUCE)                                                     \
    ZELKALAC_A32_LOOP_ALL_KEPT(ZELKALAC_A32_SUM_NEXT_1 ZELKALAC_A32_SUM_KEPT(2, 8), 12, \
                               ZELKALAC_A32_POS_KEPT(1) ZELKALAC_A32_POS_KEPT(2),       \
                               ZELKALAC_A32_NEG_KEPT(1) ZELKALAC_A32_NEG_KEPT(2), REDUCE)
#define ZELKALAC_A32_OUTPUTS_2 \
    ZELKALAC_A32_ALL_KEPT_OPERANDS, [k1] "+r"(k1), [k2] "+r"(k2), [c1] "+r"(c[1]), [c2] "+r"(c[0])

template <>
struct Loop<2> {
    template <int32_t kBits>
    static void Run(const LoopState& s, int32_t (&c)[2]) {
        ZELKALAC_A32_LOOP_PROLOGUE;
        ZELKALAC_A32_DIFFERENCES_BEFORE;
        ZELKALAC_A32_RUN(ZELKALAC_A32_LOOP_2, ZELKALAC_A32_OUTPUTS_2, ZELKALAC_A32_INPUTS_END_REG)
    }
};

#define ZELKALAC_A32_LOOP_3(REDUCE)                                                           \
    ZELKALAC_A32_LOOP_ALL_KEPT(                                                               \
        ZELKALAC_A32_SUM_NEXT_1 ZELKALAC_A32_SUM_KEPT(2, 8) ZELKALAC_A32_SUM_KEPT(3, 12), 16, \
        ZELKALAC_A32_POS_KEPT(1) ZELKALAC_A32_POS_KEPT(2) ZELKALAC_A32_POS_KEPT(3),           \
        ZELKALAC_A32_NEG_KEPT(1) ZELKALAC_A32_NEG_KEPT(2) ZELKALAC_A32_NEG_KEPT(3), REDUCE)
#define ZELKALAC_A32_OUTPUTS_3                                                                     \
    ZELKALAC_A32_ALL_KEPT_OPERANDS, [k1] "+r"(k1), [k2] "+r"(k2), [k3] "=&r"(k3), [c1] "+r"(c[2]), \
        [c2] "+r"(c[1]), [c3] "+r"(c[0])

template <>
struct Loop<3> {
    template <int32_t kBits>
    static void Run(const LoopState& s, int32_t (&c)[3]) {
        ZELKALAC_A32_LOOP_PROLOGUE;
        ZELKALAC_A32_DIFFERENCES_BEFORE;
        int32_t k3;
        ZELKALAC_A32_RUN(ZELKALAC_A32_LOOP_3, ZELKALAC_A32_OUTPUTS_3, ZELKALAC_A32_INPUTS_END_REG)
    }
};

// At 4 coefficients d1 to d3 all come from the sample before's, each from
// the older d1, so the new d1 is made in e (not yet loaded) and moved.
#define ZELKALAC_A32_FOUR_NEXT_1_TO_3    \
    "sub %[e], %[k2], %[k1]\n\t"         \
    "sub %[k2], %[k3], %[k1]\n\t"        \
    "sub %[k3], %[k4], %[k1]\n\t"        \
    "mov %[k1], %[e]\n\t"                \
    "mls %[nd], %[c1], %[k1], %[nd]\n\t" \
    "mls %[nd], %[c2], %[k2], %[nd]\n\t" \
    "mls %[nd], %[c3], %[k3], %[nd]\n\t"
#define ZELKALAC_A32_LOOP_4(REDUCE)                                                                          \
    ZELKALAC_A32_LOOP_ALL_KEPT(                                                                              \
        ZELKALAC_A32_FOUR_NEXT_1_TO_3 ZELKALAC_A32_SUM_KEPT(4, 16), 20,                                      \
        ZELKALAC_A32_POS_KEPT(1) ZELKALAC_A32_POS_KEPT(2) ZELKALAC_A32_POS_KEPT(3) ZELKALAC_A32_POS_KEPT(4), \
        ZELKALAC_A32_NEG_KEPT(1) ZELKALAC_A32_NEG_KEPT(2) ZELKALAC_A32_NEG_KEPT(3) ZELKALAC_A32_NEG_KEPT(4), \
        REDUCE)
#define ZELKALAC_A32_OUTPUTS_4                                                                  \
    ZELKALAC_A32_ALL_KEPT_OPERANDS, [k1] "+r"(k1), [k2] "+r"(k2), [k3] "+r"(k3), [k4] "+r"(k4), \
        [c1] "+r"(c[3]), [c2] "+r"(c[2]), [c3] "+r"(c[1]), [c4] "+r"(c[0])

template <>
struct Loop<4> {
    template <int32_t kBits>
    static void Run(const LoopState& s, int32_t (&c)[4]) {
        ZELKALAC_A32_LOOP_PROLOGUE;
        ZELKALAC_A32_DIFFERENCES_BEFORE;
        int32_t k3 = int32_t(uint32_t(s.window[-1]) - uint32_t(s.window[2]));
        int32_t k4 = int32_t(uint32_t(s.window[-1]) - uint32_t(s.window[3]));
        ZELKALAC_A32_RUN(ZELKALAC_A32_LOOP_4, ZELKALAC_A32_OUTPUTS_4, ZELKALAC_A32_INPUTS_END_REG)
    }
};

#define ZELKALAC_A32_LOOP_5(REDUCE)                                                                    \
    ZELKALAC_A32_LOOP(ZELKALAC_A32_SUM_NEXT_1 ZELKALAC_A32_SUM_KEPT(2, 8) ZELKALAC_A32_SUM_KEPT(3, 12) \
                          ZELKALAC_A32_SUM(4, 16) ZELKALAC_A32_SUM(5, 20),                             \
                      24,                                                                              \
                      ZELKALAC_A32_POS_KEPT(1) ZELKALAC_A32_POS_KEPT(2) ZELKALAC_A32_POS_KEPT(3)       \
                          ZELKALAC_A32_POS_EXIT ZELKALAC_A32_POS(4, 16) ZELKALAC_A32_POS(5, 20),       \
                      ZELKALAC_A32_NEG_KEPT(1) ZELKALAC_A32_NEG_KEPT(2) ZELKALAC_A32_NEG_KEPT(3)       \
                          ZELKALAC_A32_NEG_EXIT ZELKALAC_A32_NEG(4, 16) ZELKALAC_A32_NEG(5, 20),       \
                      REDUCE)
#define ZELKALAC_A32_OUTPUTS_5                                                                 \
    ZELKALAC_A32_LOOP_OPERANDS, [k1] "+r"(k1), [k2] "+r"(k2), [k3] "=&r"(k3), [c1] "+r"(c[4]), \
        [c2] "+r"(c[3]), [c3] "+r"(c[2]), [c4] "+r"(c[1]), [c5] "+r"(c[0])

template <>
struct Loop<5> {
    template <int32_t kBits>
    static void Run(const LoopState& s, int32_t (&c)[5]) {
        ZELKALAC_A32_LOOP_PROLOGUE;
        int32_t d;
        ZELKALAC_A32_DIFFERENCES_BEFORE;
        int32_t k3;
        ZELKALAC_A32_RUN(ZELKALAC_A32_LOOP_5, ZELKALAC_A32_OUTPUTS_5, ZELKALAC_A32_INPUTS_END_MEM)
    }
};

// At 6 coefficients (nearly every block ffmpeg's encoder writes) the loop
// makes two samples an iteration, so that its test and the window's step
// come once a pair: sample A from the window at win, then sample B from the
// window at win + 4 (every offset 4 more). Each of A's sides, its exits
// included, goes on into a copy of B of its own, so neither branches back;
// B's sides end in the loop's test. An odd count enters at B with the
// window one sample back (odd, in e until the first residual is loaded,
// says which).
#define ZELKALAC_A32_SIX_SUMS(B)                                                            \
    ZELKALAC_A32_SUM_NEXT_1 ZELKALAC_A32_SUM_KEPT(2, (B) + 8) ZELKALAC_A32_SUM(3, (B) + 12) \
        ZELKALAC_A32_SUM(4, (B) + 16) ZELKALAC_A32_SUM(5, (B) + 20) ZELKALAC_A32_SUM(6, (B) + 24)
#define ZELKALAC_A32_SIX_POS(B, EXIT)                                              \
    ZELKALAC_A32_POS_KEPT(1)                                                       \
    ZELKALAC_A32_POS_KEPT(2)                                                       \
    ZELKALAC_A32_POS(3, (B) + 12)                                                  \
    "ble " EXIT "\n\t" ZELKALAC_A32_POS(4, (B) + 16) ZELKALAC_A32_POS(5, (B) + 20) \
        ZELKALAC_A32_POS(6, (B) + 24)
#define ZELKALAC_A32_SIX_NEG(B, EXIT)                                              \
    ZELKALAC_A32_NEG_KEPT(1)                                                       \
    ZELKALAC_A32_NEG_KEPT(2)                                                       \
    ZELKALAC_A32_NEG(3, (B) + 12)                                                  \
    "bpl " EXIT "\n\t" ZELKALAC_A32_NEG(4, (B) + 16) ZELKALAC_A32_NEG(5, (B) + 20) \
        ZELKALAC_A32_NEG(6, (B) + 24)
// One sample's prediction from the window at win + B, and the test of e.
#define ZELKALAC_A32_SIX_SAMPLE(B, REDUCE)                                                          \
    "ldr %[top], [%[win], #" #B                                                                     \
    "]\n\t"                                                                                         \
    "ldr %[nd], %[half]\n\t" ZELKALAC_A32_SIX_SUMS(B) "ldr %[e], [%[win], #" #B                     \
                                                      " + 28]\n\t"                                  \
                                                      "add %[d], %[top], %[e]\n\t"                  \
                                                      "add %[d], %[d], %[nd], asr %[q]\n\t" REDUCE( \
                                                          "%[d]") "str %[d], [%[win], #" #B         \
                                                                  " + 28]\n\t"                      \
                                                                  "cmp %[e], #0\n\t"
#define ZELKALAC_A32_SIX_NEXT "add %[win], %[win], #8\n\t" ZELKALAC_A32_END_MEM("%[d]") "bne 1b\n\t"
// Sample B and its walk, then the loop's test.
#define ZELKALAC_A32_SIX_SECOND(REDUCE)                              \
    ZELKALAC_A32_SIX_SAMPLE(4, REDUCE)                               \
    "beq 4f\n\t"                                                     \
    "blt 6f\n\t" ZELKALAC_A32_SIX_POS(4, "4f") ZELKALAC_A32_SIX_NEXT \
        "b 5f\n"                                                     \
        "6:\n\t" ZELKALAC_A32_SIX_NEG(4, "4f") "4:\n\t" ZELKALAC_A32_SIX_NEXT "b 5f\n"
#define ZELKALAC_A32_LOOP_6(REDUCE) \
    "cmp %[e], #0\n\t"                                                                                   \
    "bne 2f\n"                                                                                           \
    "1:\n\t" ZELKALAC_A32_SIX_SAMPLE(0, REDUCE) "beq 2f\n\t"                                              \
    "blt 3f\n\t" ZELKALAC_A32_SIX_POS(0, "2f") "2:\n\t" ZELKALAC_A32_SIX_SECOND(REDUCE)                   \
    "3:\n\t" ZELKALAC_A32_SIX_NEG(0, "7f") "7:\n\t" ZELKALAC_A32_SIX_SECOND(REDUCE) "5:\n\t"
#define ZELKALAC_A32_OUTPUTS_6                                                                              \
    [win] "+r"(window), [top] "=&r"(top), [e] "+&r"(e), [d] "=&r"(d), [nd] "=&r"(nd), [k1] "+r"(k1),        \
        [k2] "+r"(k2), [c1] "+r"(c[5]), [c2] "+r"(c[4]), [c3] "+r"(c[3]), [c4] "+r"(c[2]), [c5] "+r"(c[1]), \
        [c6] "+r"(c[0])

template <>
struct Loop<6> {
    template <int32_t kBits>
    static void Run(const LoopState& s, int32_t (&c)[6]) {
        int32_t* window = s.window;
        const int32_t quantShift = s.quantShift;
        const uint32_t half = s.half;
        const uint32_t unusedBits = s.unusedBits;
        int32_t top, nd, d;
        ZELKALAC_A32_DIFFERENCES_BEFORE;
        int32_t e = int32_t((s.windowEnd - window) & 1);
        window -= e;
        const int32_t* const windowEnd = s.windowEnd;
        ZELKALAC_A32_RUN(ZELKALAC_A32_LOOP_6, ZELKALAC_A32_OUTPUTS_6, ZELKALAC_A32_INPUTS_END_MEM)
    }
};

#define ZELKALAC_A32_LOOP_7(REDUCE)                                                                      \
    ZELKALAC_A32_LOOP(ZELKALAC_A32_SUM_NEXT_1 ZELKALAC_A32_SUM_KEPT(2, 8) ZELKALAC_A32_SUM(3, 12)        \
                          ZELKALAC_A32_SUM(4, 16) ZELKALAC_A32_SUM(5, 20) ZELKALAC_A32_SUM(6, 24)        \
                              ZELKALAC_A32_SUM_MEM(28),                                                  \
                      32,                                                                                \
                      ZELKALAC_A32_POS_KEPT(1) ZELKALAC_A32_POS_KEPT(2) ZELKALAC_A32_POS(3, 12)          \
                          ZELKALAC_A32_POS_EXIT ZELKALAC_A32_POS(4, 16) ZELKALAC_A32_POS(5, 20)          \
                              ZELKALAC_A32_POS(6, 24) ZELKALAC_A32_POS_EXIT ZELKALAC_A32_POS_MEM(7, 28), \
                      ZELKALAC_A32_NEG_KEPT(1) ZELKALAC_A32_NEG_KEPT(2) ZELKALAC_A32_NEG(3, 12)          \
                          ZELKALAC_A32_NEG_EXIT ZELKALAC_A32_NEG(4, 16) ZELKALAC_A32_NEG(5, 20)          \
                              ZELKALAC_A32_NEG(6, 24) ZELKALAC_A32_NEG_EXIT ZELKALAC_A32_NEG_MEM(7, 28), \
                      REDUCE)
#define ZELKALAC_A32_OUTPUTS_7                                                                  \
    ZELKALAC_A32_LOOP_OPERANDS, [k1] "+r"(k1), [k2] "+r"(k2), [c1] "+r"(c[6]), [c2] "+r"(c[5]), \
        [c3] "+r"(c[4]), [c4] "+r"(c[3]), [c5] "+r"(c[2]), [c6] "+r"(c[1]), [cm] "+m"(newest)

template <>
struct Loop<7> {
    template <int32_t kBits>
    static void Run(const LoopState& s, int32_t (&c)[7]) {
        ZELKALAC_A32_LOOP_PROLOGUE;
        int32_t d;
        int32_t newest = c[0];
        ZELKALAC_A32_DIFFERENCES_BEFORE;
        ZELKALAC_A32_RUN(ZELKALAC_A32_LOOP_7, ZELKALAC_A32_OUTPUTS_7, ZELKALAC_A32_INPUTS_END_MEM)
        c[0] = newest;
    }
};

#define ZELKALAC_A32_LOOP_8(REDUCE)                                                                          \
    ZELKALAC_A32_LOOP(                                                                                       \
        ZELKALAC_A32_SUM(1, 4) ZELKALAC_A32_SUM(2, 8) ZELKALAC_A32_SUM(3, 12) ZELKALAC_A32_SUM(4, 16)        \
            ZELKALAC_A32_SUM(5, 20) ZELKALAC_A32_SUM(6, 24) ZELKALAC_A32_SUM(7, 28) ZELKALAC_A32_SUM(8, 32), \
        36,                                                                                                  \
        ZELKALAC_A32_POS(1, 4) ZELKALAC_A32_POS(2, 8) ZELKALAC_A32_POS(3, 12)                                \
            ZELKALAC_A32_POS_EXIT ZELKALAC_A32_POS(4, 16) ZELKALAC_A32_POS(5, 20) ZELKALAC_A32_POS(6, 24)    \
                ZELKALAC_A32_POS_EXIT ZELKALAC_A32_POS(7, 28) ZELKALAC_A32_POS(8, 32),                       \
        ZELKALAC_A32_NEG(1, 4) ZELKALAC_A32_NEG(2, 8) ZELKALAC_A32_NEG(3, 12)                                \
            ZELKALAC_A32_NEG_EXIT ZELKALAC_A32_NEG(4, 16) ZELKALAC_A32_NEG(5, 20) ZELKALAC_A32_NEG(6, 24)    \
                ZELKALAC_A32_NEG_EXIT ZELKALAC_A32_NEG(7, 28) ZELKALAC_A32_NEG(8, 32),                       \
        REDUCE)
#define ZELKALAC_A32_OUTPUTS_8                                                                      \
    ZELKALAC_A32_LOOP_OPERANDS, [c1] "+r"(c[7]), [c2] "+r"(c[6]), [c3] "+r"(c[5]), [c4] "+r"(c[4]), \
        [c5] "+r"(c[3]), [c6] "+r"(c[2]), [c7] "+r"(c[1]), [c8] "+r"(c[0])

template <>
struct Loop<8> {
    template <int32_t kBits>
    static void Run(const LoopState& s, int32_t (&c)[8]) {
        ZELKALAC_A32_LOOP_PROLOGUE;
        int32_t d;
        ZELKALAC_A32_RUN(ZELKALAC_A32_LOOP_8, ZELKALAC_A32_OUTPUTS_8, ZELKALAC_A32_INPUTS_END_MEM)
    }
};

// The portable loops as they suit 13 general registers: from 5
// coefficients on they read the window again in the walk instead of keeping
// the differences, which would spill (about 9 instructions a sample fewer
// at 5 and 6). At 4 reading again saves as many, but the walk's exits then
// mispredict three times as often (0.04 to 0.13 a sample), so 4 keeps them.
// Other counts are built as the portable table's, and are its functions.
constexpr int kA32KeptDifferences = 4;

constexpr FixedOrderLoopTable kCoreLoops =
    fixed_order::MakeLoopTable<kA32KeptDifferences>(std::make_index_sequence<kFixedOrderLoops>());

// The first sample, whose top (output[0], the unreduced first residual)
// lies outside the bounds, is made by the portable loop, the rest here.
template <int N>
void UnpredictA32(const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs, int32_t chanBits,
                  int32_t quantShift) {
    const FixedOrderLoop portable = kCoreLoops.loops[N - 1];
    const int32_t start = lane_walk::FirstLaneSample(N);
    const PredictorBlock block{residuals, output, coefs, N, chanBits, quantShift};
    if (!lane_walk::ShapeFits(block, count, start)) {
        portable(residuals, output, count, coefs, chanBits, quantShift);
        return;
    }
    portable(residuals, output, start, coefs, chanBits, quantShift);
    // The loop reads each residual where its sample goes.
    if (residuals != output) {
        for (int32_t i = start; i < count; ++i) output[i] = residuals[i];
    }
    int32_t c[N];
    for (int j = 0; j < N; ++j) c[j] = coefs[j];
    const LoopState state{output + start - N - 1, output + count - N - 1, quantShift,
                          quantShift == 0 ? 0 : 1u << (quantShift - 1), uint32_t(32 - chanBits)};
    // 16 bits: single channels of 16-bit streams; 17: their pairs, and
    // those of 24-bit streams whose low byte is carried apart.
    if (chanBits == 16) {
        Loop<N>::template Run<16>(state, c);
    } else if (chanBits == 17) {
        Loop<N>::template Run<17>(state, c);
    } else {
        Loop<N>::template Run<0>(state, c);
    }
    for (int j = 0; j < N; ++j) coefs[j] = int16_t(c[j]);
}

constexpr FixedOrderLoopTable WithA32Loops(FixedOrderLoopTable table) {
    table.loops[1] = &UnpredictA32<2>;
    table.loops[2] = &UnpredictA32<3>;
    table.loops[3] = &UnpredictA32<4>;
    table.loops[4] = &UnpredictA32<5>;
    table.loops[5] = &UnpredictA32<6>;
    table.loops[6] = &UnpredictA32<7>;
    table.loops[7] = &UnpredictA32<8>;
    return table;
}

}  // namespace

constexpr FixedOrderLoopTable kA32FixedOrderLoops = WithA32Loops(kCoreLoops);
