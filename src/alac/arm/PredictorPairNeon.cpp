// The predictor's lane walk for both channels of a pair at 4, 6 or 8
// coefficients, in the same NEON registers (32-bit ARM with NEON, A32; see
// NeonKernels.h).
#include <cstdint>

#include "alac/LaneWalkBounds.h"
#include "alac/Predictor.h"
#include "alac/PredictorFastPaths.h"
#include "alac/arm/NeonKernels.h"

#if defined(__arm__) && !defined(__thumb__)

#pragma GCC push_options
#pragma GCC target("fpu=neon")
#include <arm_neon.h>

namespace {

// The step the 4- and 6-coefficient loops' asm differs in by chanBits, the
// reduction of the sample to chanBits: for any chanBits (kBits 0), two
// shifts by the unused bits, held in a register; for chanBits known when
// compiled (kBits 16 and 17, the widths of single channels and of stereo
// pairs of 16-bit samples, 24-bit ones with their low byte carried apart
// too), one signed field extract. The 8-coefficient loop keeps the shifts,
// as with the extract LLVM's Cortex-A57 model gives it more cycles, the
// others the same or fewer (src/alac/README.md).
#define ZELKALAC_PAIR_SHIFT_WIDEN "lsl %[top], %[top], %[u]\n\t"
#define ZELKALAC_PAIR_SHIFT_REDUCE(PREVIOUS) "asr %[" PREVIOUS "], %[top], %[u]\n\t"
#define ZELKALAC_PAIR_FIELD_WIDEN ""
#define ZELKALAC_PAIR_FIELD_REDUCE(PREVIOUS) "sbfx %[" PREVIOUS "], %[top], #0, %[bits]\n\t"
// The loop's end test: the end pointer read from the stack where the shifts
// take the fourteenth core register, held in it where the extract leaves
// it free.
#define ZELKALAC_PAIR_END_IN_MEMORY "ldr %[top], %[end]\n\tcmp %[wA], %[top]\n\t"
#define ZELKALAC_PAIR_END_IN_REGISTER "cmp %[wA], %[end]\n\t"
// The loops at 4 and 6 make two samples of each channel an iteration, the
// body twice over; an odd count of sample pairs (the window pointer steps 4
// bytes a pair) enters at the second body. Every block the pair loops take
// has at least one pair (LaneWalkBounds.h's ShapeFits).
#define ZELKALAC_PAIR_ODD_ENTRY_IN_MEMORY \
    "ldr %[top], %[end]\n\tsub %[top], %[top], %[wA]\n\ttst %[top], #4\n\tbne 2f\n\t"
#define ZELKALAC_PAIR_ODD_ENTRY_IN_REGISTER "sub %[top], %[end], %[wA]\n\ttst %[top], #4\n\tbne 2f\n\t"

// The constants of both channels' quantisation shifts qA and qB, set before
// the 4- and 6-coefficient loops: 2^q - 1 in d24 and d25, 2^(q - 1) in
// lanes 0 and 1 of d14, -q in d22 and d23; top and e are scratch here.
#define ZELKALAC_PAIR_QUANT_CONSTANTS \
    "mov %[top], #1\n\t"              \
    "lsl %[top], %[top], %[qA]\n\t"   \
    "sub %[e], %[top], #1\n\t"        \
    "vdup.32 d24, %[e]\n\t"           \
    "lsr %[top], %[top], #1\n\t"      \
    "vmov.32 d14[0], %[top]\n\t"      \
    "rsb %[e], %[qA], #0\n\t"         \
    "vdup.32 d22, %[e]\n\t"           \
    "mov %[top], #1\n\t"              \
    "lsl %[top], %[top], %[qB]\n\t"   \
    "sub %[e], %[top], #1\n\t"        \
    "vdup.32 d25, %[e]\n\t"           \
    "lsr %[top], %[top], #1\n\t"      \
    "vmov.32 d14[1], %[top]\n\t"      \
    "rsb %[e], %[qB], #0\n\t"         \
    "vdup.32 d23, %[e]\n\t"

// The scheme, at 6 coefficients (the loops for 4 and 8 are the same on two
// and four registers): sample i of a channel is made from the window
// x[0..5] = output[i - 7 .. i - 2] (x[0] is the top, whose difference is 0)
// and the newest sample output[i - 1], which stays in core registers. One
// three-way interleaving load puts the window in the lanes as
//     register r (0, 1, 2) = {x[r], x[r + 3]} of the first channel,
//                            {x[r], x[r + 3]} of the second,
// so every register holds a half of each channel and everything a sample
// shares among its lanes (top, e, the rounding, |e|, sign(e)) is made once
// for both channels, in halves. Lane k of a half holds step w = r + 3k.
//
// The walk sums (what steps 1..w take, step w weighing w * t[w]) come out of
// that order without lane moves: Y0 = 3 t (lane 0 is the top, t = 0),
// Y1 = Y0 + {1, 4} t, Y2 = Y1 + {2, 5} t give each lane the sum of its own
// column of steps, {0, 3t3}, {t1, 3t3 + 4t4}, {t1 + 2t2, 3t3 + 4t4 + 5t5};
// the upper lanes lack S2 = t1 + 2t2, Y2's lower lane. Rather than adding
// it to three registers, it is taken off |e| once (saturating at 0, which
// keeps every upper compare false as the sum it stands for would): |e|
// unsigned exceeds a lane's whole sum exactly when |e| - S2 exceeds its
// column. Step w runs when |e| exceeds the sum of steps 1..w-1, the lane of
// step w - 1: the same lane of the register before for registers 1 and 2,
// and for register 0's upper lane (step 3) the lower lane of register 2,
// one 64-bit shift up; the upper lane of register 2 (step 5) decides the
// newest step, 6. The bounds are those of the one-channel lanes
// (LaneWalkBounds.h): no sum reaches 2^30, so nothing wraps.
//
// Coefficient lanes are in the same order (0 for the top's lane), and the
// products' register pair-adds to {older terms of the first, of the second}.
// Registers of both channels' lanes for N = 2R coefficients: register r
// (0..R-1) holds {x[r], x[r + R]} of the first channel in its low half and
// of the second in its high half, so lane k of a half is step r + R k.
// Coefficient lanes are in the same order (0 for the top's lane).
template <int R>
void LoadCoefs(const int16_t* first, const int16_t* second, int32x4_t (&coefs)[R]) {
    for (int reg = 0; reg < R; ++reg) {
        int32_t lanes[4];
        for (int lane = 0; lane < 4; ++lane) {
            const int32_t step = reg + R * (lane & 1);
            const int16_t* c = lane < 2 ? first : second;
            lanes[lane] = step == 0 ? 0 : c[2 * R - step];
        }
        coefs[reg] = vld1q_s32(lanes);
    }
}

template <int R>
void StoreCoefs(const int32x4_t (&coefs)[R], int16_t* first, int16_t* second) {
    for (int reg = 0; reg < R; ++reg) {
        int32_t lanes[4];
        vst1q_s32(lanes, coefs[reg]);
        for (int lane = 0; lane < 4; ++lane) {
            const int32_t step = reg + R * (lane & 1);
            int16_t* c = lane < 2 ? first : second;
            if (step != 0) c[2 * R - step] = int16_t(lanes[lane]);
        }
    }
}

// clang-format off
// After the window's load, the start of a sample pair that the four- and
// six-coefficient loops share: the residuals broadcast, the tops, channel
// A's top and residual in core registers, the walk's first masks.
#define ZELKALAC_PAIR_STEP_START \
        "vld1.32 {d8[]}, [%[rA]]\n\t" \
        "vld1.32 {d9[]}, [%[rB]]\n\t" \
        "vdup.32 d6, d0[0]\n\t" \
        "vdup.32 d7, d1[0]\n\t" \
        "ldr %[top], [%[wA]], #4\n\t" \
        "vshr.s32 q5, q4, #31\n\t" \
        "ldr %[e], [%[rA]], #4\n\t" \
        "vand q5, q5, q12\n\t" \
        "subs %[diff], %[top], %[prevA]\n\t" \
        "vmov q6, q5\n\t" \
        "add %[e], %[e], %[top]\n\t"

#define ZELKALAC_FOUR_PAIR_BODY(WIDEN, REDUCE) \
        "vld2.32 {d0, d2}, [%[wA]]\n\t" \
        "vld2.32 {d1, d3}, [%[wB]]\n\t" \
        ZELKALAC_PAIR_STEP_START \
        "vaba.s32 q5, q3, q0\n\t" \
        "vaba.s32 q6, q3, q1\n\t" \
        "vsub.i32 q0, q3, q0\n\t" \
        "vsub.i32 q1, q3, q1\n\t" \
        "vshl.u32 q5, q5, q11\n\t" \
        "vshl.u32 q6, q6, q11\n\t" \
        "vabs.s32 q9, q4\n\t" \
        "vqshl.s32 q4, q4, #31\n\t" \
        "vadd.i32 q5, q5, q5\n\t" \
        "vmla.i32 q6, q6, q10\n\t" \
        "vrshr.s32 q4, q4, #31\n\t" \
        "vadd.i32 q6, q6, q5\n\t" \
        "vshl.i64 q3, q6, #32\n\t" \
        "vqsub.u32 q9, q9, q3\n\t" \
        "vmul.i32 q3, %q[c0], q0\n\t" \
        "vmla.i32 q3, %q[c1], q1\n\t" \
        "vcgt.u32 q5, q9, q5\n\t" \
        "vcgt.u32 q6, q9, q6\n\t" \
        "vpadd.i32 d6, d6, d7\n\t" \
        "vqshl.s32 q0, q0, #31\n\t" \
        "vqshl.s32 q1, q1, #31\n\t" \
        "vsub.i32 d6, d14, d6\n\t" \
        "vshl.i64 q9, q6, #32\n\t" \
        "vmul.i32 q6, q6, q4\n\t" \
        "vqrdmulh.s32 q0, q0, q4\n\t" \
        "vqrdmulh.s32 q1, q1, q4\n\t" \
        "vmov.32 %[top], d6[0]\n\t" \
        "vmla.i32 %q[c1], q1, q5\n\t" \
        "mls %[top], %[cA], %[diff], %[top]\n\t" \
        "vmla.i32 %q[c0], q0, q9\n\t" \
        "add %[top], %[e], %[top], asr %[qA]\n\t" \
        WIDEN \
        REDUCE("prevA") \
        "str %[prevA], [%[wA], #16]\n\t" \
        "vmov.32 %[top], d12[1]\n\t" \
        "addgt %[cA], %[cA], %[top]\n\t" \
        "sublt %[cA], %[cA], %[top]\n\t" \
        "ldr %[top], [%[wB]], #4\n\t" \
        "ldr %[e], [%[rB]], #4\n\t" \
        "subs %[diff], %[top], %[prevB]\n\t" \
        "add %[e], %[e], %[top]\n\t" \
        "vmov.32 %[top], d6[1]\n\t" \
        "mls %[top], %[cB], %[diff], %[top]\n\t" \
        "add %[top], %[e], %[top], asr %[qB]\n\t" \
        WIDEN \
        REDUCE("prevB") \
        "str %[prevB], [%[wB], #16]\n\t" \
        "vmov.32 %[top], d13[1]\n\t" \
        "addgt %[cB], %[cB], %[top]\n\t" \
        "sublt %[cB], %[cB], %[top]\n\t"

#define ZELKALAC_FOUR_PAIR_ASM(WIDEN, REDUCE, ENTRY, END, ...) \
    asm volatile( \
        "vmov.i32 q10, #0\n\t" \
        "mov %[e], #2\n\t" \
        "vmov.32 d20[1], %[e]\n\t" \
        "vmov.32 d21[1], %[e]\n\t" \
        ZELKALAC_PAIR_QUANT_CONSTANTS \
        ENTRY \
        "1:\n\t" \
        ZELKALAC_FOUR_PAIR_BODY(WIDEN, REDUCE) \
        "2:\n\t" \
        ZELKALAC_FOUR_PAIR_BODY(WIDEN, REDUCE) \
        END \
        "bne 1b" \
        : [wA] "+r"(windowFirst), [wB] "+r"(windowSecond), [rA] "+r"(residualFirst), \
          [rB] "+r"(residualSecond), [cA] "+r"(newestFirst), [cB] "+r"(newestSecond), \
          [prevA] "+r"(previousFirst), [prevB] "+r"(previousSecond), [c0] "+w"(c0), [c1] "+w"(c1), \
          [top] "=&r"(top), [e] "=&r"(e), [diff] "=&r"(diff) \
        : [qA] "r"(quantShiftFirst), [qB] "r"(quantShiftSecond), __VA_ARGS__ \
        : "d0", "d1", "d2", "d3", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d18", "d19", \
          "d20", "d21", "d22", "d23", "d24", "d25", "cc", "memory")
// clang-format on

// The block loop for 4 coefficients (R = 2), the same arithmetic as
// SixPairLoop below on two lane registers: the window by two two-way
// interleaving loads, register r (0, 1) = {x[r], x[r + 2]}, steps {0, 2}
// and {1, 3}. The walk sums are Y0 = 2 t = {0, 2t2} and
// Y1 = Y0 + {1, 3} t = {t1, 2t2 + 3t3}; the upper lanes lack S1 = t1, Y1's
// lower lane, taken off |e| once as S2 is at 6. Register 1 walks by the
// compares of register 0, register 0's upper lane (step 2) by Y1's lower
// compare one 64-bit shift up, and Y1's upper compare (step 3) decides the
// newest step, 4.
//
// NEON registers: q0, q1 the window, then the differences, then sign(d) *
// sign(e); q3 the tops, then the carry S1, then the products and their sums
// (d6); q4 e, then sign(e); q5, q6 the rounding, then t, then the walk
// sums, then the compares (q6 then the newest step's moves); q9 |e|, then
// |e| - S1, then register 0's walking lanes; d14 the rounding halves; q10
// the weights {0, 2} (the vmla that makes {1, 3} t adds t itself); q11
// minus the shifts and q12 the roundings up, by halves, made before the
// loop; the coefficients are the operands. Core registers as at 6.
template <int32_t kBits>
void FourPairLoop(int32_t* windowFirst, int32_t* windowSecond, const int32_t* residualFirst,
                  const int32_t* residualSecond, int32_t* const windowEnd, int32x4_t (&coefs)[2],
                  int32_t& newestFirst, int32_t& newestSecond, uint32_t previousFirst,
                  uint32_t previousSecond, int32_t quantShiftFirst, int32_t quantShiftSecond,
                  uint32_t unusedBits) {
    int32x4_t c0 = coefs[0], c1 = coefs[1];
    uint32_t top, e, diff;
    if constexpr (kBits == 0) {
        ZELKALAC_FOUR_PAIR_ASM(ZELKALAC_PAIR_SHIFT_WIDEN, ZELKALAC_PAIR_SHIFT_REDUCE,
                               ZELKALAC_PAIR_ODD_ENTRY_IN_MEMORY,
                               ZELKALAC_PAIR_END_IN_MEMORY, [u] "r"(unusedBits), [end] "m"(windowEnd));
    } else {
        ZELKALAC_FOUR_PAIR_ASM(ZELKALAC_PAIR_FIELD_WIDEN, ZELKALAC_PAIR_FIELD_REDUCE,
                               ZELKALAC_PAIR_ODD_ENTRY_IN_REGISTER,
                               ZELKALAC_PAIR_END_IN_REGISTER, [bits] "i"(kBits), [end] "r"(windowEnd));
    }
    coefs[0] = c0;
    coefs[1] = c1;
}

// clang-format off
// The NEON steps of a 6-coefficient sample pair that both loop forms share:
// the walk sums, compares and moves of the lanes and the older terms' sum.
#define ZELKALAC_SIX_PAIR_LANE_STEPS \
        "vaba.s32 q5, q3, q0\n\t" \
        "vaba.s32 q6, q3, q1\n\t" \
        "vaba.s32 q8, q3, q2\n\t" \
        "vsub.i32 q0, q3, q0\n\t" \
        "vsub.i32 q1, q3, q1\n\t" \
        "vsub.i32 q2, q3, q2\n\t" \
        "vshl.u32 q5, q5, q11\n\t" \
        "vshl.u32 q6, q6, q11\n\t" \
        "vshl.u32 q8, q8, q11\n\t" \
        "vabs.s32 q9, q4\n\t" \
        "vqshl.s32 q4, q4, #31\n\t" \
        "vmul.i32 q5, q5, d15[0]\n\t" \
        "vmul.i32 q6, q6, q10\n\t" \
        "vmla.i32 q8, q8, q10\n\t" \
        "vadd.i32 q6, q6, q5\n\t" \
        "vrshr.s32 q4, q4, #31\n\t" \
        "vadd.i32 q8, q8, q6\n\t" \
        "vshl.i64 q3, q8, #32\n\t" \
        "vqsub.u32 q9, q9, q3\n\t" \
        "vmul.i32 q3, %q[c0], q0\n\t" \
        "vmla.i32 q3, %q[c1], q1\n\t" \
        "vmla.i32 q3, %q[c2], q2\n\t" \
        "vcgt.u32 q5, q9, q5\n\t" \
        "vcgt.u32 q6, q9, q6\n\t" \
        "vcgt.u32 q8, q9, q8\n\t" \
        "vpadd.i32 d6, d6, d7\n\t" \
        "vqshl.s32 q0, q0, #31\n\t" \
        "vqshl.s32 q1, q1, #31\n\t" \
        "vqshl.s32 q2, q2, #31\n\t" \
        "vsub.i32 d6, d14, d6\n\t" \
        "vshl.i64 q9, q8, #32\n\t" \
        "vmul.i32 q8, q8, q4\n\t" \
        "vqrdmulh.s32 q0, q0, q4\n\t" \
        "vqrdmulh.s32 q1, q1, q4\n\t" \
        "vqrdmulh.s32 q2, q2, q4\n\t"

#define ZELKALAC_SIX_PAIR_BODY(WIDEN, REDUCE) \
        "vld3.32 {d0, d2, d4}, [%[wA]]\n\t" \
        "vld3.32 {d1, d3, d5}, [%[wB]]\n\t" \
        ZELKALAC_PAIR_STEP_START \
        "vmov q8, q5\n\t" \
        ZELKALAC_SIX_PAIR_LANE_STEPS \
        "vmov.32 %[top], d6[0]\n\t" \
        "vmla.i32 %q[c1], q1, q5\n\t" \
        "mls %[top], %[cA], %[diff], %[top]\n\t" \
        "vmla.i32 %q[c2], q2, q6\n\t" \
        "add %[top], %[e], %[top], asr %[qA]\n\t" \
        "vmla.i32 %q[c0], q0, q9\n\t" \
        WIDEN \
        REDUCE("prevA") \
        "str %[prevA], [%[wA], #24]\n\t" \
        "vmov.32 %[top], d16[1]\n\t" \
        "addgt %[cA], %[cA], %[top]\n\t" \
        "sublt %[cA], %[cA], %[top]\n\t" \
        "ldr %[top], [%[wB]], #4\n\t" \
        "ldr %[e], [%[rB]], #4\n\t" \
        "subs %[diff], %[top], %[prevB]\n\t" \
        "add %[e], %[e], %[top]\n\t" \
        "vmov.32 %[top], d6[1]\n\t" \
        "mls %[top], %[cB], %[diff], %[top]\n\t" \
        "add %[top], %[e], %[top], asr %[qB]\n\t" \
        WIDEN \
        REDUCE("prevB") \
        "str %[prevB], [%[wB], #24]\n\t" \
        "vmov.32 %[top], d17[1]\n\t" \
        "addgt %[cB], %[cB], %[top]\n\t" \
        "sublt %[cB], %[cB], %[top]\n\t"

#define ZELKALAC_SIX_PAIR_BODY_IN_PLACE \
        "vld3.32 {d0, d2, d4}, [%[wA]]\n\t" \
        "vld3.32 {d1, d3, d5}, [%[wB]]\n\t" \
        "ldr %[e], [%[wA], #28]\n\t" \
        "ldr %[eB], [%[wB], #28]\n\t" \
        "vdup.32 d8, %[e]\n\t" \
        "vdup.32 d9, %[eB]\n\t" \
        "vdup.32 d6, d0[0]\n\t" \
        "vdup.32 d7, d1[0]\n\t" \
        "ldr %[top], [%[wA]], #4\n\t" \
        "vshr.s32 q5, q4, #31\n\t" \
        "vand q5, q5, q12\n\t" \
        "subs %[diff], %[top], %[prevA]\n\t" \
        "vmov q6, q5\n\t" \
        "add %[e], %[e], %[top]\n\t" \
        "vmov q8, q5\n\t" \
        ZELKALAC_SIX_PAIR_LANE_STEPS \
        "vmov %[top], %[olderB], d6\n\t" \
        "vmla.i32 %q[c1], q1, q5\n\t" \
        "mls %[top], %[cA], %[diff], %[top]\n\t" \
        "vmla.i32 %q[c2], q2, q6\n\t" \
        "add %[top], %[e], %[top], asr %[qA]\n\t" \
        "vmla.i32 %q[c0], q0, q9\n\t" \
        ZELKALAC_PAIR_FIELD_REDUCE("prevA") \
        "str %[prevA], [%[wA], #24]\n\t" \
        "vmov.32 %[top], d16[1]\n\t" \
        "addgt %[cA], %[cA], %[top]\n\t" \
        "sublt %[cA], %[cA], %[top]\n\t" \
        "ldr %[top], [%[wB]], #4\n\t" \
        "subs %[diff], %[top], %[prevB]\n\t" \
        "add %[eB], %[eB], %[top]\n\t" \
        "mls %[top], %[cB], %[diff], %[olderB]\n\t" \
        "add %[top], %[eB], %[top], asr %[qB]\n\t" \
        ZELKALAC_PAIR_FIELD_REDUCE("prevB") \
        "str %[prevB], [%[wB], #24]\n\t" \
        "vmov.32 %[top], d17[1]\n\t" \
        "addgt %[cB], %[cB], %[top]\n\t" \
        "sublt %[cB], %[cB], %[top]\n\t"

#define ZELKALAC_SIX_PAIR_ASM(WIDEN, REDUCE, ENTRY, END, ...) \
    asm volatile( \
        "vmov.i32 d15, #3\n\t" \
        "vmov.i32 q10, #1\n\t" \
        "mov %[e], #4\n\t" \
        "vmov.32 d20[1], %[e]\n\t" \
        "vmov.32 d21[1], %[e]\n\t" \
        ZELKALAC_PAIR_QUANT_CONSTANTS \
        ENTRY \
        "1:\n\t" \
        ZELKALAC_SIX_PAIR_BODY(WIDEN, REDUCE) \
        "2:\n\t" \
        ZELKALAC_SIX_PAIR_BODY(WIDEN, REDUCE) \
        END \
        "bne 1b" \
        : [wA] "+r"(windowFirst), [wB] "+r"(windowSecond), [rA] "+r"(residualFirst), \
          [rB] "+r"(residualSecond), [cA] "+r"(newestFirst), [cB] "+r"(newestSecond), \
          [prevA] "+r"(previousFirst), [prevB] "+r"(previousSecond), [c0] "+w"(c0), [c1] "+w"(c1), \
          [c2] "+w"(c2), [top] "=&r"(top), [e] "=&r"(e), [diff] "=&r"(diff) \
        : [qA] "r"(quantShiftFirst), [qB] "r"(quantShiftSecond), __VA_ARGS__ \
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14", \
          "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "cc", "memory")
// clang-format on

// The block loop as one asm statement, two sample pairs an iteration;
// 75.5 instructions a sample pair (48 in NEON, 27.5 core; 73 with the field
// extract and the end pointer in a register; 72 for blocks in place, below),
// against 2 x 52 for the one-channel loop.
//
// NEON registers: q0-q2 the window, then the differences, then sign(d) *
// sign(e); q3 the tops, then the carry S2, then the products and their
// sums (d6); q4 e, then sign(e); q5, q6, q8 the rounding, then t, then the
// walk sums, then the compares (q8 then the newest step's moves); q9 |e|,
// then |e| - S2, then register 0's walking lanes; d14 the rounding halves,
// d15 the weight 3 (a multiply by a lane takes it from d0-d15); q10 the
// weights {1, 4}, q11 minus the shifts, q12 the roundings up, by halves,
// made before the loop; the coefficients are the operands, in q13-q15.
// Core registers: all fourteen (with the two shifts the end pointer is
// read from the stack; the field extract leaves its register to it); each
// channel has its own quantShift. The newest coefficient's move takes the
// flags of the subs that makes its difference (the samples are below 2^25,
// so it never overflows, and nothing between sets flags).
//
// The NEON work of a sample comes first, as it reads nothing newer than
// output[i - 2], and leaves each channel's older terms (with the rounding
// half) and its newest step's move; the core work of each channel follows,
// so that only three core registers are temporaries. The serial chain of
// each channel is that of the one-channel loop: previous -> sub (the newest
// difference) -> mls -> add (the sum shifted by quantShift) -> lsl -> asr
// (or the extract) -> previous, one multiply-accumulate and five single-cycle steps; the two
// channels' chains are independent. In llvm-mca's models
// (bench/armhf-cycles.sh) neither chain sets the time: on the Cortex-A57 it
// is the issue of the 48 NEON instructions (35 cycles a pair, against 33 a
// sample for the one-channel loop); on the in-order Cortex-A9 (98 a pair)
// the NEON work of a sample is one dependent run (window, t, walk sums,
// carry, compares, moves, the lane reads) that the core steps wait on.
template <int32_t kBits>
void SixPairLoop(int32_t* windowFirst, int32_t* windowSecond, const int32_t* residualFirst,
                 const int32_t* residualSecond, int32_t* const windowEnd, int32x4_t (&coefs)[3],
                 int32_t& newestFirst, int32_t& newestSecond, uint32_t previousFirst, uint32_t previousSecond,
                 int32_t quantShiftFirst, int32_t quantShiftSecond, uint32_t unusedBits) {
    int32x4_t c0 = coefs[0], c1 = coefs[1], c2 = coefs[2];
    uint32_t top, e, diff;
    if constexpr (kBits == 0) {
        ZELKALAC_SIX_PAIR_ASM(ZELKALAC_PAIR_SHIFT_WIDEN, ZELKALAC_PAIR_SHIFT_REDUCE,
                              ZELKALAC_PAIR_ODD_ENTRY_IN_MEMORY,
                              ZELKALAC_PAIR_END_IN_MEMORY, [u] "r"(unusedBits), [end] "m"(windowEnd));
    } else {
        ZELKALAC_SIX_PAIR_ASM(ZELKALAC_PAIR_FIELD_WIDEN, ZELKALAC_PAIR_FIELD_REDUCE,
                              ZELKALAC_PAIR_ODD_ENTRY_IN_REGISTER,
                              ZELKALAC_PAIR_END_IN_REGISTER, [bits] "i"(kBits), [end] "r"(windowEnd));
    }
    coefs[0] = c0;
    coefs[1] = c1;
    coefs[2] = c2;
}

// The loop of SixPairLoop<kBits> (kBits 16 or 17) for blocks whose
// residuals are in their output, as the frame decoder has them: residual i
// is output[i], 28 bytes past the window pointer, until the sample made at
// the same place replaces it. The residual pointers are then not needed,
// and the two core registers they leave take the second channel's residual
// and its older terms, so that one lane read gives both channels' older
// terms and each channel's residual is loaded once, in a core register,
// and moved to its NEON lanes from there. The body is 71 instructions a
// sample pair, four sample pairs an iteration (71.5 a pair with the end
// test).
template <int32_t kBits>
void SixPairInPlaceLoop(int32_t* windowFirst, int32_t* windowSecond, const int32_t*, const int32_t*,
                        int32_t* const windowEnd, int32x4_t (&coefs)[3], int32_t& newestFirst,
                        int32_t& newestSecond, uint32_t previousFirst, uint32_t previousSecond,
                        int32_t quantShiftFirst, int32_t quantShiftSecond, uint32_t) {
    int32x4_t c0 = coefs[0], c1 = coefs[1], c2 = coefs[2];
    uint32_t top, e, eB, olderB, diff;
    // clang-format off
    asm volatile(
        "vmov.i32 d15, #3\n\t"
        "vmov.i32 q10, #1\n\t"
        "mov %[e], #4\n\t"
        "vmov.32 d20[1], %[e]\n\t"
        "vmov.32 d21[1], %[e]\n\t"
        ZELKALAC_PAIR_QUANT_CONSTANTS
        // four sample pairs an iteration: enter where the count of pairs
        // left modulo 4 runs out at the end test
        "sub %[top], %[end], %[wA]\n\t"
        "and %[top], %[top], #12\n\t"
        "cmp %[top], #4\n\t"
        "beq 4f\n\t"
        "cmp %[top], #8\n\t"
        "beq 3f\n\t"
        "cmp %[top], #12\n\t"
        "beq 2f\n\t"
        "1:\n\t"
        ZELKALAC_SIX_PAIR_BODY_IN_PLACE
        "2:\n\t"
        ZELKALAC_SIX_PAIR_BODY_IN_PLACE
        "3:\n\t"
        ZELKALAC_SIX_PAIR_BODY_IN_PLACE
        "4:\n\t"
        ZELKALAC_SIX_PAIR_BODY_IN_PLACE
        ZELKALAC_PAIR_END_IN_REGISTER
        "bne 1b"
        : [wA] "+r"(windowFirst), [wB] "+r"(windowSecond), [cA] "+r"(newestFirst), [cB] "+r"(newestSecond),
          [prevA] "+r"(previousFirst), [prevB] "+r"(previousSecond), [c0] "+w"(c0), [c1] "+w"(c1),
          [c2] "+w"(c2), [top] "=&r"(top), [e] "=&r"(e), [eB] "=&r"(eB), [olderB] "=&r"(olderB),
          [diff] "=&r"(diff)
        : [qA] "r"(quantShiftFirst), [qB] "r"(quantShiftSecond), [end] "r"(windowEnd), [bits] "i"(kBits)
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14",
          "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "cc", "memory");
    // clang-format on
    coefs[0] = c0;
    coefs[1] = c1;
    coefs[2] = c2;
}

// The block loop for 8 coefficients (R = 4): the window by two four-way
// interleaving loads, register r (0..3) = {x[r], x[r + 4]}. The walk sums
// are Y0 = 4 t = {0, 4t4}, then Y1, Y2, Y3 by adding {1, 5} t, {2, 6} t
// and {3, 7} t of the next register; the upper lanes lack S3 = t1 + 2t2 +
// 3t3, Y3's lower lane, taken off |e| once. Registers 1 to 3 walk by the
// compares of the register before, register 0's upper lane (step 4) by
// Y3's lower compare one 64-bit shift up, and Y3's upper compare (step 7)
// decides the newest step, 8.
//
// Sixteen q registers hold the four window registers (q0-q3), the four
// sums (q6-q8 and q10, whose t the sum Y3 leaves in q9), the four of
// coefficients (the operands), the tops (q4), e (q5), |e| (q9) and minus the
// shifts (q11). The other constants are reloaded from memory every sample
// where a register is free for them: the roundings up into q10 before the
// sums, the weights {1, 5} into q4 once the differences are made, the
// rounding halves into d9 once the products are summed. The weights {2, 6}
// and {3, 7} are {1, 5} t plus t and 2t.
//
// NEON registers by phase: q0-q3 the window, then the differences, then
// sign(d) * sign(e); q4 the tops, then the weights, then the carry S3, then
// the products and their sums (d8, d9 the halves); q5 e, then sign(e); q6,
// q7, q8 the rounding, then t, then the sums Y0-Y2, then the compares; q9
// the rounding, then t3, then |e|, then |e| - S3, then register 0's walking
// lanes; q10 the roundings up, then Y3, then its compares, then the newest
// step's moves. Core registers as at 6.
void EightPairLoop(int32_t* windowFirst, int32_t* windowSecond, const int32_t* residualFirst,
                   const int32_t* residualSecond, int32_t* const windowEnd, int32x4_t (&coefs)[4],
                   int32_t& newestFirst, int32_t& newestSecond, uint32_t previousFirst,
                   uint32_t previousSecond, int32_t quantShiftFirst, int32_t quantShiftSecond,
                   uint32_t unusedBits) {
    // The coefficients are loaded into q12-q15 and stored back by the asm
    // itself, from this pointer, as an asm statement takes at most 30
    // operands.
    int32x4_t* const coefsAt = coefs;
    // Two 32-bit lanes in one d register's memory: lane 0 the low word.
    const auto lanes = [](uint32_t low, uint32_t high) { return uint64_t(low) | uint64_t(high) << 32; };
    const uint32_t unitFirst = 1u << quantShiftFirst, unitSecond = 1u << quantShiftSecond;
    const uint64_t roundUpFirst = lanes(unitFirst - 1, unitFirst - 1);
    const uint64_t roundUpSecond = lanes(unitSecond - 1, unitSecond - 1);
    const uint64_t weights = lanes(1, 5);
    const uint64_t halves = lanes(unitFirst >> 1, unitSecond >> 1);
    uint32_t top, e, diff;
    asm volatile(
        "ldr %[top], %[coefsAt]\n\t"
        "vld1.32 {d24-d27}, [%[top]]!\n\t"
        "vld1.32 {d28-d31}, [%[top]]\n\t"
        "rsb %[e], %[qA], #0\n\t"
        "vdup.32 d22, %[e]\n\t"
        "rsb %[e], %[qB], #0\n\t"
        "vdup.32 d23, %[e]\n\t"
        "1:\n\t"
        "vld4.32 {d0, d2, d4, d6}, [%[wA]]\n\t"
        "vld4.32 {d1, d3, d5, d7}, [%[wB]]\n\t"
        "vld1.32 {d10[]}, [%[rA]]\n\t"
        "vld1.32 {d11[]}, [%[rB]]\n\t"
        "vdup.32 d8, d0[0]\n\t"
        "vdup.32 d9, d1[0]\n\t"
        "vldr d20, %[roundA]\n\t"
        "vldr d21, %[roundB]\n\t"
        "ldr %[top], [%[wA]], #4\n\t"
        "vshr.s32 q6, q5, #31\n\t"
        "ldr %[e], [%[rA]], #4\n\t"
        "vand q6, q6, q10\n\t"
        "subs %[diff], %[top], %[prevA]\n\t"
        "vmov q7, q6\n\t"
        "add %[e], %[e], %[top]\n\t"
        "vmov q8, q6\n\t"
        "vmov q9, q6\n\t"
        "vaba.s32 q6, q4, q0\n\t"
        "vaba.s32 q7, q4, q1\n\t"
        "vaba.s32 q8, q4, q2\n\t"
        "vaba.s32 q9, q4, q3\n\t"
        "vsub.i32 q0, q4, q0\n\t"
        "vsub.i32 q1, q4, q1\n\t"
        "vsub.i32 q2, q4, q2\n\t"
        "vsub.i32 q3, q4, q3\n\t"
        "vldr d8, %[weights]\n\t"
        "vldr d9, %[weights]\n\t"
        "vshl.u32 q6, q6, q11\n\t"
        "vshl.u32 q7, q7, q11\n\t"
        "vshl.u32 q8, q8, q11\n\t"
        "vshl.u32 q9, q9, q11\n\t"
        "vshl.i32 q6, q6, #2\n\t"
        "vmul.i32 q7, q7, q4\n\t"
        "vmla.i32 q8, q8, q4\n\t"
        "vshl.i32 q10, q9, #1\n\t"
        "vadd.i32 q7, q7, q6\n\t"
        "vadd.i32 q8, q8, q7\n\t"
        "vadd.i32 q10, q10, q8\n\t"
        "vmla.i32 q10, q9, q4\n\t"
        "vabs.s32 q9, q5\n\t"
        "vshl.i64 q4, q10, #32\n\t"
        "vqsub.u32 q9, q9, q4\n\t"
        "vmul.i32 q4, q12, q0\n\t"
        "vmla.i32 q4, q13, q1\n\t"
        "vmla.i32 q4, q14, q2\n\t"
        "vmla.i32 q4, q15, q3\n\t"
        "vcgt.u32 q6, q9, q6\n\t"
        "vcgt.u32 q7, q9, q7\n\t"
        "vcgt.u32 q8, q9, q8\n\t"
        "vcgt.u32 q10, q9, q10\n\t"
        "vqshl.s32 q5, q5, #31\n\t"
        "vpadd.i32 d8, d8, d9\n\t"
        "vqshl.s32 q0, q0, #31\n\t"
        "vqshl.s32 q1, q1, #31\n\t"
        "vrshr.s32 q5, q5, #31\n\t"
        "vqshl.s32 q2, q2, #31\n\t"
        "vqshl.s32 q3, q3, #31\n\t"
        "vldr d9, %[halves]\n\t"
        "vsub.i32 d8, d9, d8\n\t"
        "vshl.i64 q9, q10, #32\n\t"
        "vmul.i32 q10, q10, q5\n\t"
        "vqrdmulh.s32 q0, q0, q5\n\t"
        "vqrdmulh.s32 q1, q1, q5\n\t"
        "vqrdmulh.s32 q2, q2, q5\n\t"
        "vqrdmulh.s32 q3, q3, q5\n\t"
        "vmov.32 %[top], d8[0]\n\t"
        "vmla.i32 q13, q1, q6\n\t"
        "mls %[top], %[cA], %[diff], %[top]\n\t"
        "vmla.i32 q14, q2, q7\n\t"
        "add %[top], %[e], %[top], asr %[qA]\n\t"
        "vmla.i32 q15, q3, q8\n\t"
        "lsl %[top], %[top], %[u]\n\t"
        "vmla.i32 q12, q0, q9\n\t"
        "asr %[prevA], %[top], %[u]\n\t"
        "str %[prevA], [%[wA], #32]\n\t"
        "vmov.32 %[top], d20[1]\n\t"
        "addgt %[cA], %[cA], %[top]\n\t"
        "sublt %[cA], %[cA], %[top]\n\t"
        "ldr %[top], [%[wB]], #4\n\t"
        "ldr %[e], [%[rB]], #4\n\t"
        "subs %[diff], %[top], %[prevB]\n\t"
        "add %[e], %[e], %[top]\n\t"
        "vmov.32 %[top], d8[1]\n\t"
        "mls %[top], %[cB], %[diff], %[top]\n\t"
        "add %[top], %[e], %[top], asr %[qB]\n\t"
        "lsl %[top], %[top], %[u]\n\t"
        "asr %[prevB], %[top], %[u]\n\t"
        "str %[prevB], [%[wB], #32]\n\t"
        "vmov.32 %[top], d21[1]\n\t"
        "addgt %[cB], %[cB], %[top]\n\t"
        "sublt %[cB], %[cB], %[top]\n\t"
        "ldr %[top], %[end]\n\t"
        "cmp %[wA], %[top]\n\t"
        "bne 1b\n\t"
        "ldr %[top], %[coefsAt]\n\t"
        "vst1.32 {d24-d27}, [%[top]]!\n\t"
        "vst1.32 {d28-d31}, [%[top]]"
        : [wA] "+r"(windowFirst), [wB] "+r"(windowSecond), [rA] "+r"(residualFirst),
          [rB] "+r"(residualSecond), [cA] "+r"(newestFirst), [cB] "+r"(newestSecond),
          [prevA] "+r"(previousFirst), [prevB] "+r"(previousSecond), [top] "=&r"(top), [e] "=&r"(e),
          [diff] "=&r"(diff)
        : [end] "m"(windowEnd), [qA] "r"(quantShiftFirst), [qB] "r"(quantShiftSecond), [u] "r"(unusedBits),
          [coefsAt] "m"(coefsAt), [roundA] "Uv"(roundUpFirst), [roundB] "Uv"(roundUpSecond),
          [weights] "Uv"(weights), [halves] "Uv"(halves)
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14",
          "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28",
          "d29", "d30", "d31", "cc", "memory");
}

// The pair loop's signature for R lane registers (N = 2R coefficients).
template <int R>
using PairLoop = void (*)(int32_t*, int32_t*, const int32_t*, const int32_t*, int32_t*, int32x4_t (&)[R],
                          int32_t&, int32_t&, uint32_t, uint32_t, int32_t, int32_t, uint32_t);

// Both channels from sample 2R + 1 on: the portable loop up to the first
// sample the lanes take, then the pair loop.
template <int R>
inline void UnpredictPair(const PredictorBlock& first, const PredictorBlock& second, int32_t count,
                          PairLoop<R> loop) {
    constexpr int32_t n = 2 * R;
    const int32_t firstLane = lane_walk::FirstLaneSample(n);
    const int32_t start = firstLane > n + 1 ? firstLane : n + 1;
    const FixedOrderLoop warmLoop = PortableFixedOrderLoop(n);
    warmLoop(first.residuals, first.output, start, first.coefs, first.chanBits, first.quantShift);
    warmLoop(second.residuals, second.output, start, second.coefs, second.chanBits, second.quantShift);
    int32x4_t coefs[R];
    LoadCoefs<R>(first.coefs, second.coefs, coefs);
    int32_t newestFirst = first.coefs[0], newestSecond = second.coefs[0];
    loop(first.output + start - (n + 1), second.output + start - (n + 1), first.residuals + start,
         second.residuals + start, first.output + count - (n + 1), coefs, newestFirst, newestSecond,
         uint32_t(first.output[start - 1]), uint32_t(second.output[start - 1]), first.quantShift,
         second.quantShift, uint32_t(32 - first.chanBits));
    StoreCoefs<R>(coefs, first.coefs, second.coefs);
    first.coefs[0] = int16_t(newestFirst);
    second.coefs[0] = int16_t(newestSecond);
}

// The loop for a pair's chanBits: a copy of its own for 16 and 17.
template <int R, PairLoop<R> kAny, PairLoop<R> k16, PairLoop<R> k17>
PairLoop<R> PickLoop(int32_t chanBits) {
    return chanBits == 16 ? k16 : chanBits == 17 ? k17 : kAny;
}

}  // namespace

bool PairFitsNeon(const PredictorBlock& first, const PredictorBlock& second) {
    const int32_t n = first.coefCount;
    return (n == 4 || n == 6 || n == 8) && second.coefCount == n && first.chanBits == second.chanBits;
}

void UnpredictFourPairNeon(const PredictorBlock& first, const PredictorBlock& second, int32_t count) {
    UnpredictPair<2>(first, second, count,
                     PickLoop<2, FourPairLoop<0>, FourPairLoop<16>, FourPairLoop<17>>(first.chanBits));
}

void UnpredictSixPairNeon(const PredictorBlock& first, const PredictorBlock& second, int32_t count) {
    const bool inPlace = first.residuals == first.output && second.residuals == second.output;
    UnpredictPair<3>(
        first, second, count,
        inPlace ? PickLoop<3, SixPairLoop<0>, SixPairInPlaceLoop<16>, SixPairInPlaceLoop<17>>(first.chanBits)
                : PickLoop<3, SixPairLoop<0>, SixPairLoop<16>, SixPairLoop<17>>(first.chanBits));
}

void UnpredictEightPairNeon(const PredictorBlock& first, const PredictorBlock& second, int32_t count) {
    UnpredictPair<4>(first, second, count, &EightPairLoop);
}

#undef ZELKALAC_FOUR_PAIR_ASM
#undef ZELKALAC_SIX_PAIR_ASM
#undef ZELKALAC_PAIR_SHIFT_WIDEN
#undef ZELKALAC_PAIR_SHIFT_REDUCE
#undef ZELKALAC_PAIR_FIELD_WIDEN
#undef ZELKALAC_PAIR_FIELD_REDUCE
#undef ZELKALAC_PAIR_END_IN_MEMORY
#undef ZELKALAC_PAIR_END_IN_REGISTER
#undef ZELKALAC_PAIR_ODD_ENTRY_IN_MEMORY
#undef ZELKALAC_PAIR_ODD_ENTRY_IN_REGISTER
#undef ZELKALAC_FOUR_PAIR_BODY
#undef ZELKALAC_SIX_PAIR_BODY
#undef ZELKALAC_SIX_PAIR_BODY_IN_PLACE

#pragma GCC pop_options

#endif
