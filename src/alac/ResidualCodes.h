// The adaptive Golomb-Rice decoding loop, shared by every compiled copy of
// it (see DecodeResidualCodes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "alac/AlacDecoder.h"
#include "alac/BitReader.h"
#include "alac/ResidualDecoder.h"

namespace residual_codes {

// Reads past the packet. The bound is tested only before each value, so the
// furthest a malformed packet can take the windows is a value that starts at
// the packet's last bit (B - 1), is an escape with a 32-bit raw field, and is
// followed by an escaped zero run:
//   - the value's window: 4 bytes from byte (B - 1) / 8, the last byte of
//     the packet, so up to end + 2;
//   - the raw field starts at B + 8 and is read from the 5 bytes at byte
//     (B + 8) / 8 = end + 1, so up to end + 5;
//   - the run's window starts at B + 40, byte end + 5, so up to end + 8;
//     the run then ends at B + 65, before byte end + 9.
// Rice codes are no longer than 32 bits and runs no longer than 25, so no
// other sequence gets further. Every load therefore stays below end + 9,
// inside the kPacketPadding bytes every packet buffer has after end.
constexpr uint32_t kEscapePrefixBits = 9;
constexpr uint32_t kEscapeWindow = 0xFF800000u;  // a window at or above it starts with 9 ones
constexpr uint32_t kRunEscapeBits = 16;
constexpr uint32_t kHistoryScale = 9;
constexpr uint32_t kParameterOffset = 3;
constexpr uint32_t kValueClamp = 65535;
constexpr uint32_t kRunThreshold = 512;  // h * 4 below it enters zero-run mode
constexpr uint32_t kLongRun = 65535;
constexpr uint32_t kRunTestMask = (0xFFFFFFFFu / 4) & ~(kRunThreshold / 4 - 1);  // bits 7..29

// Bit positions are 32-bit counters from the reader's byte on entry. The
// bound is capped at this many bytes, far beyond any channel a real frame
// holds (a 4096-sample channel of 32-bit escapes takes 21 KB), so that the
// position can never overflow: between two tests it grows by at most 66 bits
// (a value and its zero run). Codes that would run further fail as bad data.
constexpr ptrdiff_t kMaxCodeBytes = ptrdiff_t(1) << 28;

// A Rice code with parameter k and multiplier m has the value ones * m + extra.
struct RiceCode {
    uint32_t ones;
    uint32_t extra;
    uint32_t bits;
};

// A Rice code with parameter k (0..23) at the top of the window, which the
// caller has checked does not start with 9 ones. A suffix of 0 or 1 leaves
// its last bit unread: it belongs to the next code.
inline RiceCode ReadRice(uint32_t window, uint32_t k) {
    uint32_t ones = uint32_t(__builtin_clz(~window));
    // The zero bit after the ones is now on top, so shifting by 31 - k keeps
    // it as a leading 0 above the k suffix bits (and k = 0 needs no shift by 32).
    uint32_t suffix = (window << ones) >> (31 - k);
    uint32_t full = suffix >= 2;
    return RiceCode{ones, full ? suffix - 1 : 0, ones + k + full};
}

// The width bits (1..32) starting at bit position q, read exactly: the 4
// bytes at q / 8 and the byte after them.
inline uint32_t ReadRawField(const uint8_t* base, uint32_t q, uint32_t width) {
    const uint8_t* p = base + (q >> 3);
    uint32_t s = q & 7;
    uint32_t bits = (LoadWindow(p) << s) | (uint32_t(p[4]) >> (8 - s));
    return bits >> (32 - width);
}

// d / 2 for even d, -((d + 1) / 2) for odd d. Exact for every d but
// 0xFFFFFFFF, whose d + 1 wraps to 0 and which must give 0: only an escaped
// 32-bit value gets there, and the escape path maps it to 0 first.
inline int32_t UnfoldSign(uint32_t d) { return int32_t((d >> 1) ^ (0u - (d & 1))); }

// A suffix of 2 or more adds suffix - 1 to the value and its bit to the
// length. How often it is under 2 depends on the music (half the codes at
// k = 2), so it must not be a branch: A32's conditional execution makes the
// plain form three conditional steps, while elsewhere it is written as
// selects, which x86-64 makes a conditional move (GCC turns that form into
// two more steps on A32).
inline void AddFullSuffix(uint32_t suffix, uint32_t& n, uint32_t& pos) {
#if defined(__arm__)
    if (suffix > 1) {
        n += suffix - 1;
        pos += 1;
    }
#else
    const uint32_t full = suffix > 1;
    n += full ? suffix - 1 : 0;
    pos += full;
#endif
}

// The right shift that leaves a Rice parameter's suffix with the zero bit
// above it: 31 - k for k = min(index of the top bit of (h >> 9) + 3, kLimit),
// which is the leading-zero count itself, raised to 31 - kLimit. Working in
// shifts rather than in k keeps one subtraction off the history's chain.
inline uint32_t SuffixShift(uint32_t h, uint32_t minShift) {
    uint32_t c = uint32_t(__builtin_clz((h >> kHistoryScale) + kParameterOffset));
#if defined(__arm__)
    // One conditional move into c itself: GCC's own choice here is a move
    // to a new register on both paths, one instruction more per value.
    asm("cmp %[c], %[min]\n\t"
        "it cc\n\t"
        "movcc %[c], %[min]"
        : [c] "+r"(c)
        : [min] "r"(minShift)
        : "cc");
    return c;
#else
    return c > minShift ? c : minShift;
#endif
}

// clz(h) + ((h + 16) >> 6) - 24 for h 0..127, where it runs from 8 down to
// 1; the marker bit makes h = 0 count as 32 leading zeros.
inline uint32_t RunParameter(uint32_t h) {
    return uint32_t(__builtin_clz((h << 24) | 0x00800000u)) + ((h + 16) >> 6);
}

// The bound B as a bit position counted from base.
inline uint32_t BoundFrom(const uint8_t* base, const uint8_t* end) {
    ptrdiff_t bytes = end - base;
    return uint32_t(bytes < kMaxCodeBytes ? bytes : kMaxCodeBytes) * 8;
}

// The length of the zero run whose code is at pos, after a value whose
// history fell below 128.
inline uint32_t ReadZeroRun(const uint8_t* base, uint32_t& pos, uint32_t h, uint32_t kMask) {
    uint32_t window = LoadWindow(base + (pos >> 3)) << (pos & 7);
    if (window >= kEscapeWindow) {
        pos += kEscapePrefixBits + kRunEscapeBits;
        return (window << kEscapePrefixBits) >> (32 - kRunEscapeBits);
    }
    uint32_t kz = RunParameter(h);
    RiceCode code = ReadRice(window, kz);
    pos += code.bits;
    return code.ones * (((1u << kz) - 1) & kMask) + code.extra;
}

// Values that can start below the bound from pos on without testing it
// before each. Inside the inner loop a value moves pos on by at most
// wideBits: 32 for a Rice code (8 ones, the zero, k up to 23) or 9 + chanBits
// for an escape; zero runs are read outside it, where the bound is tested
// again. So (bound - pos) / wideBits of them all start below it. The
// divisions are by 32 for chanBits up to 23 and, above, by 128 / 3, a little
// more than the largest wideBits (41), without a divide instruction.
inline uint32_t ValuesBeforeBound(uint32_t pos, uint32_t bound, bool wide) {
    const uint32_t bits = bound - pos;
    return wide ? ((bits >> 5) * 3) >> 2 : bits >> 5;
}

// The upper 32 bits of a product: the bits left times (2^32 - 1) / most
// gives no more values than bits / most.
inline uint32_t HighWord(uint64_t product) { return uint32_t(product >> 32); }

// A value's number n and the d it adds to the history and unfolds to (n plus
// the bonus z after a short zero run).
struct CodedValue {
    uint32_t n;
    uint32_t d;
};

// One value at pos, with parameter from the history h.
[[gnu::always_inline]] inline CodedValue ReadValue(const uint8_t* base, uint32_t& pos, uint32_t h,
                                                   uint32_t minShift, uint32_t chanBits, uint32_t z) {
    const uint32_t window = LoadWindow(base + (pos >> 3)) << (pos & 7);
    if (__builtin_expect(window >= kEscapeWindow, 0)) {
        const uint32_t n = ReadRawField(base, pos + kEscapePrefixBits, chanBits);
        pos += kEscapePrefixBits + chanBits;
        return CodedValue{n, n + z};
    }
    const uint32_t shift = SuffixShift(h, minShift);
    const uint32_t k = 31 - shift;
    const uint32_t ones = uint32_t(__builtin_clz(~window));
    // The zero bit after the ones stays on top as a leading 0 of the
    // suffix; a suffix of 0 or 1 leaves its last bit for the next code.
    const uint32_t suffix = (window << ones) >> shift;
    // ones * (2^k - 1), without a multiply on the history's chain
    uint32_t n = (ones << k) - ones;
    pos += ones + k;
    AddFullSuffix(suffix, n, pos);
    return CodedValue{n, n + z};
}

// h + d * mult - (mult * h) / 512. On A32 it is a multiply, a subtraction
// with a shifted operand and a multiply-accumulate in this order; the empty
// asm keeps GCC from reassociating it into two multiplies and two additions.
inline uint32_t UpdatedHistory(uint32_t h, uint32_t d, uint32_t mult) {
    uint32_t kept = h - ((mult * h) >> kHistoryScale);
#if defined(__arm__)
    asm("" : "+r"(kept));
#endif
    return kept + d * mult;
}

// Whether the inner loop must stop after a value: the updated history h is
// in zero-run range or the value n is at or above the clamp, and on ARM also
// the run of values ends (next has reached end). n equal to the clamp needs
// neither, but stopping for it costs only the outer loop's tests and lets
// ARM test all three with one branch: tst, then conditional compares of the
// clamp with n and of end with next, whose "lower or same" is Z from the tst
// or n >= clamp or next >= end. Elsewhere the loop counts the run down
// instead, measurably faster on x86-64 than a third compare here.
#if defined(__arm__)
constexpr bool kStopTestsRunEnd = true;
#else
constexpr bool kStopTestsRunEnd = false;
#endif

inline bool StopsInnerLoop(uint32_t h, uint32_t n, const int32_t* next, const int32_t* end) {
#if defined(__arm__)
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
    (void)next;
    (void)end;
    return (h & kRunTestMask) == 0 || n >= kValueClamp;
#endif
}

#if defined(__arm__) && !defined(__thumb__)
constexpr bool kA32ValueLoop = true;

// What an escaped value needs in A32ValueLoop, read from memory there as the
// loop has no register left for it: the right shift that leaves a chanBits
// field (32 - chanBits) and the bits an escape takes (9 + chanBits).
struct EscapeShape {
    uint32_t rawShift;
    uint32_t bits;
};

// The inner loop of DecodeResidualCodes as one A32 asm statement, entered
// after a value that did not stop it, with h the history that value left.
// It reads the value at pos, stores it unfolded, updates h and stops after
// the value that StopsInnerLoop would stop after (with n exactly at the
// clamp it goes on, which the caller treats alike); it leaves n that value's
// number (its d, as no value inside a run has a bonus), h its updated
// history, pos and next past it. 28.5 instructions a value for the usual
// kLimit of 14 (29.5 for others), where GCC made 33 of the same steps:
//   - the Rice parameter: (h >> 9) + 3 as one add with a shifted operand (3
//     is held in a register), its raise to minShift, clz, and the shift
//     31 - k then turned into k in place;
//   - for kLimit 14 (minShift 17) the raise is one USAT before the clz:
//     (h >> 9) + 3 is positive as a signed value (below 2^24), so saturating
//     it to 15 bits gives min(x, 2^15 - 1), whose leading zeros are
//     max(clz(x), 17); for other limits a compare and a conditional move
//     after it (kSatBits is 32 - minShift for the first loop, 0 for the other);
//   - the short-suffix rule from the carry of suffix - 2 (set when the suffix
//     is 2 or more): one conditional add-with-carry adds suffix - 1 to the
//     value, and the code's length goes into pos by the same carry;
//   - the clamp test against an immediate (65536 - n, with carry while n is at
//     most 65535), which frees the register the clamp took;
//   - two values an iteration, the run's end tested after the second only.
// The chain through a value: the history's multiply-accumulate, the
// parameter's add, USAT and clz, the suffix's shift, its subtraction and the
// add-with-carry into n, then the next multiply-accumulate. An escape is read
// in the same statement, off the straight path.
constexpr uint32_t kUsualMinShift = 31 - 14;

// One value's code at pos into n (labels: the escape ESC and, after it, the
// store STORE it returns to).
#define ZELKALAC_A32_READ(ESC)                   \
    "ldr    %[w], [%[base], %[pos], lsr #3]\n\t" \
    "and    %[t], %[pos], #7\n\t"                \
    "add    %[s], %[three], %[h], lsr #9\n\t"    \
    "rev    %[w], %[w]\n\t"                      \
    ".if %c[sat]\n\t"                            \
    "usat   %[s], %[sat], %[s]\n\t"              \
    ".endif\n\t"                                 \
    "clz    %[s], %[s]\n\t"                      \
    "mul    %[u], %[h], %[mult]\n\t"             \
    "lsl    %[w], %[w], %[t]\n\t"                \
    "cmn    %[w], #0x800000\n\t"                 \
    "bcs    " #ESC                               \
    "f\n\t"                                      \
    "mvn    %[n], %[w]\n\t"                      \
    ".if %c[sat] == 0\n\t"                       \
    "cmp    %[s], %[minS]\n\t"                   \
    ".endif\n\t"                                 \
    "clz    %[n], %[n]\n\t"                      \
    ".if %c[sat] == 0\n\t"                       \
    "movcc  %[s], %[minS]\n\t"                   \
    ".endif\n\t"                                 \
    "lsl    %[w], %[w], %[n]\n\t"                \
    "sub    %[u], %[h], %[u], lsr #9\n\t"        \
    "lsr    %[w], %[w], %[s]\n\t"                \
    "rsb    %[s], %[s], #31\n\t"                 \
    "add    %[t], %[s], %[n]\n\t"                \
    "rsb    %[n], %[n], %[n], lsl %[s]\n\t"      \
    "subs   %[w], %[w], #2\n\t"                  \
    "adccs  %[n], %[n], %[w]\n\t"                \
    "adc    %[pos], %[pos], %[t]\n\t"

// n stored unfolded, the history updated (u holds what it keeps of the old
// one), and the flags "hi" unless the history is in zero-run range or n is
// above the clamp. The multiply-accumulate comes first, as the next value's
// parameter waits on it; the store fills its latency.
#define ZELKALAC_A32_STORE                 \
    "mla    %[h], %[n], %[mult], %[u]\n\t" \
    "sbfx   %[s], %[n], #0, #1\n\t"        \
    "eor    %[s], %[s], %[n], lsr #1\n\t"  \
    "str    %[s], [%[next]], #4\n\t"       \
    "tst    %[h], %[mask]\n\t"             \
    "rsbnes %[t], %[n], #65536\n\t"

// An escaped value's chanBits-bit field into n, pos past it.
#define ZELKALAC_A32_ESCAPE                    \
    "sub    %[u], %[h], %[u], lsr #9\n\t"      \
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

template <uint32_t kSatBits>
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
    asm volatile("1:\n\t" ZELKALAC_A32_READ(3) "2:\n\t" ZELKALAC_A32_STORE "bls    4f\n\t" ZELKALAC_A32_READ(
                     7) "6:\n\t" ZELKALAC_A32_STORE
                        "cmphi  %[end], %[next]\n\t"
                        "bhi    1b\n\t"
                        "b      4f\n\t"
                        "3:\n\t" ZELKALAC_A32_ESCAPE
                        "b      2b\n\t"
                        "7:\n\t" ZELKALAC_A32_ESCAPE
                        "b      6b\n\t"
                        "4:"
                 : [w] "=&r"(w), [t] "=&r"(t), [s] "=&r"(s), [n] "=&r"(n), [u] "=&r"(u), [pos] "+r"(pos),
                   [h] "+r"(h), [next] "+r"(next)
                 : [base] "r"(base), [three] "r"(kParameterOffset), [minS] "r"(minShift), [mult] "r"(mult),
                   [mask] "r"(kRunTestMask), [end] "r"(runEnd), [rawShift] "m"(escape.rawShift),
                   [escBits] "m"(escape.bits), [sat] "i"(kSatBits)
                 : "cc", "memory");
    return n;
}

#undef ZELKALAC_A32_READ
#undef ZELKALAC_A32_STORE
#undef ZELKALAC_A32_ESCAPE
#else
constexpr bool kA32ValueLoop = false;
#endif

// The loop is one dependency chain through the history, the Rice parameter's
// leading-zero count and the variable shifts, with every quantity in 32 bits
// (on A32, the inner loop is A32ValueLoop: 28.5 instructions a value). Values are decoded in runs
// that all start below the bound (ValuesBeforeBound), so the inner loop
// tests only where the run ends; the value after a zero run, the only one
// with a bonus, is the first of a run, so the inner loop adds none. The end
// of a run, a value that clamps the history and one that enters zero-run
// mode leave the inner loop by one test for all three (StopsInnerLoop). It
// is written once here and compiled once per kernel that uses it: the
// portable one in ResidualDecoder.cpp and, for x86-64 processors with LZCNT
// and BMI2's flag-free shifts, a copy built for them (about a quarter less
// time per value) in x86/ResidualCodes.cpp. The contract is
// ResidualCodeLoop's (Kernels.h).
//
// That chain, not the instruction count, sets the time per value on 32-bit
// ARM: in LLVM's pipeline models (bench/armhf-cycles.sh) the A32 loop's 57
// instructions for two values take 17.5 cycles a value on Cortex-A9 (USAT
// modelled as an add) and 14 on Cortex-A57 (GCC's 33 took 17 and 15); the
// critical sequence is the history's multiply-accumulate, the parameter's
// add, saturation and leading-zero count, the shifts of the window and the
// suffix's carry into the value. Fewer instructions help only off that
// chain; shortening it means a Rice parameter that does not wait on the full
// history update (not tried on ARM; on x86-64 it did not pay).
[[gnu::always_inline]] inline int32_t DecodeResidualCodes(const GolombParams& params, BitReader& reader,
                                                          int32_t* out, uint32_t count, uint32_t chanBits) {
    const uint8_t* const base = reader.cur;
    const uint32_t bound = BoundFrom(base, reader.end);
    uint32_t pos = reader.bitIndex;  // below 8, so below bound (the caller has cur < end)
    const uint32_t mult = params.historyMult;
    const uint32_t minShift = params.kLimit < 31 ? 31 - params.kLimit : 0;
    const bool wide = chanBits > 23;
    // On ARM the runs are cut by the most this channel's values can take:
    // a Rice code ones (at most 8) + 1 + k with k at most min(kLimit, 23)
    // (the leading-zero count of a history term below 2^24 is at least 8),
    // an escape 9 + chanBits. Every run ends in a mispredicted exit, and the
    // last channel of a packet, whose bound is near, is made of runs that
    // each take a share of the bits left; a tighter most makes them fewer
    // (one division a call, its inverse then multiplied a run).
    const uint32_t perValueBits =
        kA32ValueLoop
            ? 0xFFFFFFFFu / (kEscapePrefixBits + std::max(std::min<uint32_t>(params.kLimit, 23), chanBits))
            : 0;
#if defined(__arm__) && !defined(__thumb__)
    const EscapeShape escape{32 - chanBits, kEscapePrefixBits + chanBits};
#endif
    uint32_t h = params.history;
    uint32_t z = 0;
    int32_t* next = out;
    int32_t* const outEnd = out + count;
    int32_t status = kAlacOk;
    for (;;) {
        // Here next < outEnd and pos < bound.
        const uint32_t left = uint32_t(outEnd - next);
        const uint32_t safe = kA32ValueLoop ? HighWord(uint64_t{bound - pos} * perValueBits)
                                            : ValuesBeforeBound(pos, bound, wide);
        // Selects, not branches: which one wins changes from channel to
        // channel, and a branch here would be mispredicted on many runs.
        uint32_t values = safe < left ? safe : left;
        values += values == 0;  // pos < bound: one value may always start
        // The A32 loop takes values two at a time after the first: an odd
        // count (one fewer, at most, which the next run decodes).
        if (kA32ValueLoop) values = (values - 1) | 1;
        const int32_t* const runEnd = next + values;
        CodedValue v = ReadValue(base, pos, h, minShift, chanBits, z);
        uint32_t updated;
#if defined(__arm__) && !defined(__thumb__)
        if (kA32ValueLoop) {
            *next++ = UnfoldSign(v.d);
            updated = UpdatedHistory(h, v.d, mult);
            if (!StopsInnerLoop(updated, v.n, next, runEnd)) {
                const uint32_t n =
                    minShift == kUsualMinShift
                        ? A32ValueLoop<32 - kUsualMinShift>(base, pos, updated, next, runEnd, mult, minShift,
                                                            escape)
                        : A32ValueLoop<0>(base, pos, updated, next, runEnd, mult, minShift, escape);
                v = CodedValue{n, n};
            }
        } else
#endif
            for (;;) {
                *next++ = UnfoldSign(v.d);
                updated = UpdatedHistory(h, v.d, mult);
                // h * 4 on 32 bits, as the format defines the test: from 2^30
                // on it wraps and can pass, and the run parameter would then
                // leave 1..8. Only corrupt input gets there. h * 4 < 512 is
                // bits 7..29 of h all clear, one test against a mask.
                if (__builtin_expect(StopsInnerLoop(updated, v.n, next, runEnd), 0)) break;
                h = updated;
                if (!kStopTestsRunEnd && --values == 0) break;
                v = ReadValue(base, pos, h, minShift, chanBits, 0);
            }
        // Only an escape can make d 0xFFFFFFFF (a 32-bit field), and it is
        // above the clamp, so it has left the inner loop: it must unfold to
        // 0, as 0 does, and no history sees it.
        if (v.d == ~0u) next[-1] = 0;
        z = 0;
        h = v.n > kValueClamp ? kValueClamp : updated;
        if (v.n <= kValueClamp && (h & kRunTestMask) == 0) {
            if (next == outEnd) break;
            if (h >= kRunThreshold / 4) {
                status = kAlacBadData;
                break;
            }
            const uint32_t r = ReadZeroRun(base, pos, h, params.kMask);
            if (r > uint32_t(outEnd - next)) {
                status = kAlacBadData;
                break;
            }
            next = std::fill_n(next, r, 0);
            h = 0;
            z = r < kLongRun;
        }
        if (next == outEnd || pos >= bound) {
            status = next == outEnd ? kAlacOk : kAlacBadData;
            break;
        }
    }
    reader.bitIndex = 0;
    AdvanceBits(reader, pos);
    return status;
}

}  // namespace residual_codes
