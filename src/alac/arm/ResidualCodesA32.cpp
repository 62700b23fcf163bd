// The residual code loop for every 32-bit ARM core (the level kA32): the
// shared loop (ResidualCodes.h) with its steps in A32 and its inner loop one
// A32 asm statement.
#include <algorithm>
#include <cstdint>

#include "alac/ResidualCodes.h"
#include "alac/arm/ArmKernels.h"

#if !defined(__arm__) || defined(__thumb__)
#error "ResidualCodesA32.cpp is A32 code: build it with -marm"
#endif

namespace {

using namespace residual_codes;

// The value steps of the shared loop's first value in each run, the same
// values as PlainSteps'.
struct A32Steps {
    // One conditional move into c itself: GCC's own choice for the plain
    // max() is a move to a new register on both paths, one instruction more
    // per value.
    static uint32_t SuffixShift(uint32_t h, uint32_t minShift) {
        uint32_t c = uint32_t(__builtin_clz((h >> kHistoryScale) + kParameterOffset));
        asm("cmp %[c], %[min]\n\t"
            "it cc\n\t"
            "movcc %[c], %[min]"
            : [c] "+r"(c)
            : [min] "r"(minShift)
            : "cc");
        return c;
    }

    // A32's conditional execution makes the plain form three conditional
    // steps (GCC turns PlainSteps' selects into two more).
    static void AddFullSuffix(uint32_t suffix, uint32_t& n, uint32_t& pos) {
        if (suffix > 1) {
            n += suffix - 1;
            pos += 1;
        }
    }

    // A multiply, a subtraction with a shifted operand and a
    // multiply-accumulate in this order; the empty asm keeps GCC from
    // reassociating it into two multiplies and two additions.
    static uint32_t UpdatedHistory(uint32_t h, uint32_t d, uint32_t mult) {
        uint32_t kept = h - ((mult * h) >> kHistoryScale);
        asm("" : "+r"(kept));
        return kept + d * mult;
    }
};

// StopsInnerLoop, and also whether the run of values ends (next has reached
// end), with one branch: tst, then conditional compares of the clamp with n
// and of end with next, whose "lower or same" is Z from the tst or
// n >= clamp or next >= end.
inline bool StopsInnerLoopOrRun(uint32_t h, uint32_t n, const int32_t* next, const int32_t* end) {
#if defined(__GCC_ASM_FLAG_OUTPUTS__)
    bool stop;
    asm("tst %[h], %[mask]\n\t"
        "it ne\n\t"
        "cmpne %[clamp], %[n]\n\t"
        "it hi\n\t"
        "cmphi %[end], %[next]"
        : "=@ccls"(stop)
        : [h] "r"(h), [mask] "r"(kRunTestMask), [clamp] "r"(kValueClamp), [n] "r"(n), [end] "r"(end),
          [next] "r"(next));
    return stop;
#else
    // A compiler without condition-flag outputs from asm (clang 14 on
    // 32-bit ARM) gets the same test as three compares.
    return (h & kRunTestMask) == 0 || n >= kValueClamp || next >= end;
#endif
}

// The upper 32 bits of a product: the bits left times (2^32 - 1) / most
// gives no more values than bits / most.
inline uint32_t HighWord(uint64_t product) { return uint32_t(product >> 32); }

// What an escaped value needs in A32ValueLoop, read from memory there as the
// loop has no register left for it: the right shift that leaves a chanBits
// field (32 - chanBits) and the bits an escape takes (9 + chanBits).
struct EscapeShape {
    uint32_t rawShift;
    uint32_t bits;
};

// The inner loop of RunResidualCodes as one A32 asm statement, entered
// after a value that did not stop it, with h the history that value left.
// It reads the value at pos, stores it unfolded, updates h and stops after
// the value that StopsInnerLoop would stop after (with n exactly at the
// clamp it goes on, which the caller treats alike); it leaves n that value's
// number (its d, as no value inside a run has a bonus), h its updated
// history, pos and next past it. 25.5 instructions a value for the usual
// kLimit of 14 (28.5 for others), where GCC made 33 of the same steps:
//   - the Rice parameter: (h >> 9) + 3 as one add with a shifted operand (3
//     is held in a register), its raise to minShift, clz, and the shift
//     31 - k then turned into k in place;
//   - for kLimit 14 (minShift 17) the raise is one USAT before the clz:
//     (h >> 9) + 3 is positive as a signed value (below 2^24), so saturating
//     it to 15 bits gives min(x, 2^15 - 1), whose leading zeros are
//     max(clz(x), 17); for other limits a compare and a conditional move
//     after it;
//   - the window is held byte-reversed but not yet shifted by the bit in the
//     byte: one MVN with a register-shifted operand makes the inverted
//     window, whose leading zeros are the ones, and a second one shifts the
//     code's rest to the top (the inverted window shifted by the ones and
//     inverted again). That leaves ones 1-bits below the suffix, which the
//     suffix's right shift drops: outside an escape ones is at most 8, and
//     the shift is at least 8 (the history term is below 2^24);
//   - the short-suffix rule from the carry of suffix - 2 (set when the suffix
//     is 2 or more): for kLimit 14 one RSBS makes suffix - 2 straight from the
//     window shifted by the suffix shift (the register that holds minShift
//     for the other limits holds 2 there); then one conditional
//     add-with-carry adds suffix - 1 to the value, and the code's length goes
//     into pos by the same carry;
//   - the clamp test against an immediate (65536 - n, with carry while n is at
//     most 65535), which frees the register the clamp took;
//   - for kLimit 14, no escape test before the value: an escape is decoded as
//     if it were a Rice code (ones of 9 to 32), and the stop test after it
//     (ones below 9, one more conditional step) sends it to the escape path,
//     which works out where it started (ZELKALAC_A32_ESCAPE_AFTER), and stores
//     and tests it again. For the other limits the test stays before the
//     value, as kLimit 0 makes codes of no bits, from which no start can be
//     worked out;
//   - two values an iteration, the run's end tested after the second only.
// The chains through a value: the history's (its multiply-accumulate, the
// parameter's add, USAT and clz, the suffix's RSBS and the add-with-carry
// into n, then the next multiply-accumulate) and the position's (the load at
// pos, REV, the two MVNs and the clz between them, the suffix's RSBS and the
// add-with-carry into pos). For kLimit 14 a value reads its code first (the
// bit in the byte, the inverted window, the ones, the code's rest), then
// its parameter: of the orders tried, the one LLVM's Cortex-A9 model runs
// in the fewest cycles, both as one loop body (bench/armhf-cycles.sh) and
// as a run costs it, each half of the loop after the other
// (bench/armhf-run-cycles.py), with the Cortex-A57 model's cycles as low
// as any order's.
constexpr uint32_t kUsualMinShift = 31 - 14;

// The window of the value at pos: the 4 bytes at pos / 8 byte-reversed into
// w (the value shifts it by the bit in the byte, pos & 7). It is made in the
// store of the value before (and once before the loop), ahead of its stop
// test, so that the position's chain does not wait for the history's test.
// After a run's last value it is made and not used; it is the window the
// next value would load, which ResidualCodes.h keeps inside the packet's
// padding. After an escape taken for a Rice code of up to 32 ones and k up
// to 14 it is at most 47 bits past a value that starts below the bound, so
// inside the same bytes (up to end + 8) as the window after a real escape.
#define ZELKALAC_A32_WINDOW                      \
    "ldr    %[w], [%[base], %[pos], lsr #3]\n\t" \
    "rev    %[w], %[w]\n\t"

// kLimit 14: one value's code at pos into n, ones left in t and k in s, pos
// past the code (an escape is read as a Rice code here; ZELKALAC_A32_ESCAPE_AFTER).
#define ZELKALAC_A32_READ_USUAL               \
    "and    %[t], %[pos], #7\n\t"             \
    "mvn    %[n], %[w], lsl %[t]\n\t"         \
    "clz    %[t], %[n]\n\t"                   \
    "mvn    %[w], %[n], lsl %[t]\n\t"         \
    "add    %[s], %[three], %[h], lsr #9\n\t" \
    "usat   %[s], #15, %[s]\n\t"              \
    "clz    %[s], %[s]\n\t"                   \
    "rsbs   %[w], %[aux], %[w], lsr %[s]\n\t" \
    "mul    %[u], %[h], %[mult]\n\t"          \
    "rsb    %[s], %[s], #31\n\t"              \
    "sub    %[u], %[h], %[u], lsr #9\n\t"     \
    "add    %[pos], %[pos], %[t]\n\t"         \
    "adc    %[pos], %[pos], %[s]\n\t"         \
    "rsb    %[n], %[t], %[t], lsl %[s]\n\t"   \
    "adccs  %[n], %[n], %[w]\n\t"

// kLimit 14: n stored unfolded, the history updated (u holds what it keeps
// of the old one), the next value's window made, and the flags "hi" unless
// the history is in zero-run range, n is above the clamp or the value was an
// escape (9 ones or more). u is then the test's scratch register: the escape
// path works it out again from h and n.
#define ZELKALAC_A32_STORE_USUAL                         \
    "mla    %[h], %[n], %[mult], %[u]\n\t"               \
    "tst    %[h], %[mask]\n\t"                           \
    "sbfx   %[w], %[n], #0, #1\n\t"                      \
    "eor    %[w], %[w], %[n], lsr #1\n\t"                \
    "str    %[w], [%[next]], #4\n\t" ZELKALAC_A32_WINDOW \
    "rsbnes %[u], %[n], #65536\n\t"                      \
    "rsbhis %[u], %[t], #9\n\t"

// Other limits: one value's code at pos into n (labels: the escape ESC and,
// after it, the store it returns to). The inverted window is below 2^23
// exactly when the window starts with 9 ones, an escape.
#define ZELKALAC_A32_READ_OTHER(ESC)          \
    "and    %[t], %[pos], #7\n\t"             \
    "add    %[s], %[three], %[h], lsr #9\n\t" \
    "clz    %[s], %[s]\n\t"                   \
    "mul    %[u], %[h], %[mult]\n\t"          \
    "mvn    %[n], %[w], lsl %[t]\n\t"         \
    "cmp    %[n], #0x800000\n\t"              \
    "bcc    " #ESC                            \
    "f\n\t"                                   \
    "cmp    %[s], %[aux]\n\t"                 \
    "clz    %[t], %[n]\n\t"                   \
    "movcc  %[s], %[aux]\n\t"                 \
    "mvn    %[w], %[n], lsl %[t]\n\t"         \
    "sub    %[u], %[h], %[u], lsr #9\n\t"     \
    "lsr    %[w], %[w], %[s]\n\t"             \
    "rsb    %[s], %[s], #31\n\t"              \
    "rsb    %[n], %[t], %[t], lsl %[s]\n\t"   \
    "add    %[t], %[t], %[s]\n\t"             \
    "subs   %[w], %[w], #2\n\t"               \
    "adccs  %[n], %[n], %[w]\n\t"             \
    "adc    %[pos], %[pos], %[t]\n\t"

// Other limits: n stored unfolded, the history updated, the next value's
// window made, and the flags "hi" unless the history is in zero-run range or
// n is above the clamp. The multiply-accumulate comes first, as the next
// value's parameter waits on it; the store and the window fill its latency.
#define ZELKALAC_A32_STORE_OTHER                         \
    "mla    %[h], %[n], %[mult], %[u]\n\t"               \
    "sbfx   %[s], %[n], #0, #1\n\t"                      \
    "eor    %[s], %[s], %[n], lsr #1\n\t"                \
    "str    %[s], [%[next]], #4\n\t" ZELKALAC_A32_WINDOW \
    "tst    %[h], %[mask]\n\t"                           \
    "rsbnes %[s], %[n], #65536\n\t"

// An escaped value's chanBits-bit field at pos into n, pos past it (t, w
// and n its temporaries).
#define ZELKALAC_A32_ESCAPE_FIELD              \
    "add    %[t], %[pos], #9\n\t"              \
    "ldr    %[w], [%[base], %[t], lsr #3]\n\t" \
    "add    %[n], %[base], %[t], lsr #3\n\t"   \
    "ldrb   %[n], [%[n], #4]\n\t"              \
    "rev    %[w], %[w]\n\t"                    \
    "and    %[t], %[t], #7\n\t"                \
    "lsl    %[w], %[w], %[t]\n\t"              \
    "rsb    %[t], %[t], #8\n\t"                \
    "orr    %[w], %[w], %[n], lsr %[t]\n\t"    \
    "ldr    %[t], %[rawShift]\n\t"             \
    "lsr    %[n], %[w], %[t]\n\t"              \
    "ldr    %[t], %[escBits]\n\t"              \
    "add    %[pos], %[pos], %[t]\n\t"

// kLimit 14: the loop stopped after a value read as a Rice code; if t, its
// ones, is 9 or more it was an escape (STORE: the label of its store, which
// it goes back to), otherwise the loop ends at 4. The escape's start p is
// pos less t, k and the suffix's carry c, which is lost: r = pos - t - k is
// p + c, so p is q = r - 1 when c is 1 and r when c is 0. q is taken when
// reading a code there as the loop does gives both t ones and a carry. When
// c is 0, q is the bit before p, whose window starts with a 0, or with t + 1
// ones, but for one case: q's bit in its byte is 7, so its window holds only
// 25 bits of the stream, and t is 25 (p's window, 32 bits, has them all as
// ones, then a 0). q's window then also starts with 25 ones, and only its
// carry tells it apart: its suffix is the window's zero fill, 0 or 1 for k
// up to 7, while with c 0 at p, k is at most 7 (p's suffix, a 0, 6 bits of
// the stream and then the fill's ones, is 2 or more for k from 8 on). When
// c is 1, q is p and its reading is the loop's own. A window of 32 ones
// leaves a suffix of at least 3 (k is at least 1). q is at or after the
// run's start (every code here takes at least one bit), inside the packet.
// The history the escape's store adds to is the part of the old one it
// kept, h - n * mult (u no longer holds it), the store's slot is the one
// the escape took, and t is set below 9 so that the store's test passes it.
#define ZELKALAC_A32_ESCAPE_AFTER(STORE)                      \
    "cmp    %[t], #9\n\t"                                     \
    "bcc    4f\n\t"                                           \
    "mls    %[u], %[n], %[mult], %[h]\n\t"                    \
    "sub    %[pos], %[pos], %[t]\n\t"                         \
    "sub    %[pos], %[pos], %[s]\n\t"                         \
    "sub    %[n], %[pos], #1\n\t"                             \
    "ldr    %[w], [%[base], %[n], lsr #3]\n\t"                \
    "and    %[n], %[n], #7\n\t"                               \
    "rev    %[w], %[w]\n\t"                                   \
    "mvn    %[w], %[w], lsl %[n]\n\t"                         \
    "clz    %[n], %[w]\n\t"                                   \
    "cmp    %[n], %[t]\n\t"                                   \
    "mvneq  %[w], %[w], lsl %[t]\n\t"                         \
    "movne  %[w], #0\n\t"                                     \
    "rsb    %[s], %[s], #31\n\t"                              \
    "lsr    %[w], %[w], %[s]\n\t"                             \
    "cmp    %[w], #2\n\t"                                     \
    "subcs  %[pos], %[pos], #1\n\t" ZELKALAC_A32_ESCAPE_FIELD \
    "mov    %[t], #0\n\t"                                     \
    "sub    %[next], %[next], #4\n\t"                         \
    "b      " #STORE "b\n\t"

// The suffix test's operand for kLimit 14 (see A32ValueLoop).
constexpr uint32_t kFullSuffix = 2;

template <bool kUsualLimit>
[[gnu::always_inline]] inline uint32_t A32ValueLoop(const uint8_t* base, uint32_t& pos, uint32_t& h,
                                                    int32_t*& next, const int32_t* runEnd, uint32_t mult,
                                                    uint32_t minShift, const EscapeShape& escape) {
    uint32_t w;
    uint32_t t;
    uint32_t s;
    uint32_t n;
    uint32_t u;
    // runEnd > next on entry, an even number of values apart (the caller
    // makes its runs odd, the first value its own), so the test after the
    // second value of an iteration meets runEnd exactly.
    if constexpr (kUsualLimit) {
        asm volatile(ZELKALAC_A32_WINDOW
                     "1:\n\t" ZELKALAC_A32_READ_USUAL "2:\n\t" ZELKALAC_A32_STORE_USUAL
                     "bls    5f\n\t" ZELKALAC_A32_READ_USUAL "6:\n\t" ZELKALAC_A32_STORE_USUAL
                     "cmphi  %[end], %[next]\n\t"
                     "bhi    1b\n\t" ZELKALAC_A32_ESCAPE_AFTER(6) "5:\n\t" ZELKALAC_A32_ESCAPE_AFTER(2) "4:"
                     : [w] "=&r"(w), [t] "=&r"(t), [s] "=&r"(s), [n] "=&r"(n), [u] "=&r"(u), [pos] "+r"(pos),
                       [h] "+r"(h), [next] "+r"(next)
                     : [base] "r"(base), [three] "r"(kParameterOffset), [aux] "r"(kFullSuffix),
                       [mult] "r"(mult), [mask] "r"(kRunTestMask), [end] "r"(runEnd),
                       [rawShift] "m"(escape.rawShift), [escBits] "m"(escape.bits)
                     : "cc", "memory");
    } else {
        asm volatile(ZELKALAC_A32_WINDOW "1:\n\t" ZELKALAC_A32_READ_OTHER(
                         3) "2:\n\t" ZELKALAC_A32_STORE_OTHER
                            "bls    4f\n\t" ZELKALAC_A32_READ_OTHER(
                                7) "6:\n\t" ZELKALAC_A32_STORE_OTHER
                                   "cmphi  %[end], %[next]\n\t"
                                   "bhi    1b\n\t"
                                   "b      4f\n\t"
                                   "3:\n\t"
                                   "sub    %[u], %[h], %[u], lsr #9\n\t" ZELKALAC_A32_ESCAPE_FIELD
                                   "b      2b\n\t"
                                   "7:\n\t"
                                   "sub    %[u], %[h], %[u], lsr #9\n\t" ZELKALAC_A32_ESCAPE_FIELD
                                   "b      6b\n\t"
                                   "4:"
                     : [w] "=&r"(w), [t] "=&r"(t), [s] "=&r"(s), [n] "=&r"(n), [u] "=&r"(u), [pos] "+r"(pos),
                       [h] "+r"(h), [next] "+r"(next)
                     : [base] "r"(base), [three] "r"(kParameterOffset), [aux] "r"(minShift), [mult] "r"(mult),
                       [mask] "r"(kRunTestMask), [end] "r"(runEnd), [rawShift] "m"(escape.rawShift),
                       [escBits] "m"(escape.bits)
                     : "cc", "memory");
    }
    return n;
}

#undef ZELKALAC_A32_WINDOW
#undef ZELKALAC_A32_READ_USUAL
#undef ZELKALAC_A32_STORE_USUAL
#undef ZELKALAC_A32_READ_OTHER
#undef ZELKALAC_A32_STORE_OTHER
#undef ZELKALAC_A32_ESCAPE_FIELD
#undef ZELKALAC_A32_ESCAPE_AFTER

// The shared loop with A32Steps and A32ValueLoop as its inner loop. Both
// the instruction count and the two chains set the time per value in LLVM's
// pipeline models (bench/armhf-cycles.sh): the Cortex-A9 model issues two
// instructions a cycle, so an instruction off the chains still costs there,
// and the Cortex-A57 model waits on the chains (the figures are in
// src/alac/README.md, "The residual loop").
struct A32Loop : A32Steps {
    // The runs are cut by the most this channel's values can take: a Rice
    // code ones (at most 8) + 1 + k with k at most min(kLimit, 23) (the
    // leading-zero count of a history term below 2^24 is at least 8), an
    // escape 9 + chanBits. Every run ends in a mispredicted exit, and the
    // last channel of a packet, whose bound is near, is made of runs that
    // each take a share of the bits left; a tighter most makes them fewer
    // (one division a call, its inverse then multiplied a run).
    struct Runs {
        uint32_t perValueBits;
        EscapeShape escape;

        Runs(const GolombParams& params, uint32_t chanBits)
            : perValueBits(0xFFFFFFFFu /
                           (kEscapePrefixBits + std::max(std::min<uint32_t>(params.kLimit, 23), chanBits))),
              escape{32 - chanBits, kEscapePrefixBits + chanBits} {}

        // Values in the next run, at most left and at least one (pos <
        // bound), and odd: the A32 loop takes values two at a time after
        // the first (one fewer, at most, which the next run decodes).
        uint32_t Values(uint32_t pos, uint32_t bound, uint32_t left) const {
            const uint32_t safe = HighWord(uint64_t{bound - pos} * perValueBits);
            // Selects, not branches: which one wins changes from channel to
            // channel, and a branch here would be mispredicted on many runs.
            uint32_t values = safe < left ? safe : left;
            values += values == 0;
            return (values - 1) | 1;
        }
    };

    static constexpr bool kOwnInnerLoop = true;

    // The values of a run after its first, v, which ReadValue has read and
    // h is the history before: stores v, then runs A32ValueLoop unless v
    // stops the run; returns the last value stored, with updated the
    // history it leaves.
    [[gnu::always_inline]] static CodedValue Inner(const uint8_t* base, uint32_t& pos, uint32_t h,
                                                   CodedValue v, uint32_t& updated, int32_t*& next,
                                                   const int32_t* runEnd, const Runs& runs, uint32_t mult,
                                                   uint32_t minShift) {
        *next++ = UnfoldSign(v.d);
        updated = UpdatedHistory(h, v.d, mult);
        if (!StopsInnerLoopOrRun(updated, v.n, next, runEnd)) {
            const uint32_t n =
                minShift == kUsualMinShift
                    ? A32ValueLoop<true>(base, pos, updated, next, runEnd, mult, minShift, runs.escape)
                    : A32ValueLoop<false>(base, pos, updated, next, runEnd, mult, minShift, runs.escape);
            v = CodedValue{n, n};
        }
        return v;
    }
};

}  // namespace

int32_t DecodeResidualCodesA32(const GolombParams& params, BitReader& reader, int32_t* out, uint32_t count,
                               uint32_t chanBits) {
    return RunResidualCodes<A32Loop>(params, reader, out, count, chanBits);
}
