// The residual code loop for x86-64 processors of the x86-64-v3 level.
//
// The shared loop (ResidualCodes.h) loads a 4-byte window at every value's
// position, so the position's chain runs through the load: position, byte
// address, load, byte swap, shift, leading ones, suffix, length, position.
// Here each value is read from a 64-bit window made by the value before it:
// the 8 bytes at that value's byte, loaded while it is decoded, shifted by
// the bits it used, one shift after its length is known. The history's
// chain, the other one that bounds the loop, is shorter too (ReadValue),
// and shorter again for the values of a run after its first, which one asm
// loop decodes with the history held with its bias added (InRangeValues).
// Values are stored as d and their signs unfolded once at the end.
//
// The values, history and the reader's final position are those of the
// shared loop for every input, malformed ones included (ResidualDecoderTest
// checks both kernel tables against a plain reader on random bits).
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "alac/ResidualCodes.h"
#include "alac/x86/X86Kernels.h"

namespace {

using residual_codes::kEscapePrefixBits;

constexpr uint64_t kEscapeWindow64 = uint64_t(residual_codes::kEscapeWindow) << 32;

constexpr uint64_t kParameterBias = uint64_t(residual_codes::kParameterOffset)
                                    << residual_codes::kHistoryScale;
constexpr uint32_t kShiftBias = 23;

[[gnu::target("arch=x86-64-v3"), gnu::always_inline]] inline uint64_t Load64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return __builtin_bswap64(word);
}

// Where the stream stands before a value: window holds the stream from pos
// on at its top, at least 9 + kMaxFastLimit bits of it (any Rice code).
struct Stream {
    uint64_t window;
    uint32_t pos;
};

// The largest Rice parameter limit the loop here takes. The shared loop reads
// a code from the 4 bytes at its byte, of which 25 bits or more are the
// code's (32 less up to 7 already used): a code of up to 25 bits, 8 ones,
// the zero and k up to 16, is read whole there and here alike, while longer
// ones it reads with the bits past its window as 0. Channels with a larger
// limit take the shared loop (real encoders use 14). Here a value's window
// is the 8 bytes loaded at the value before it, shifted by that value's bit
// in its first byte (up to 7) and its length (up to 25): 32 bits are left.
constexpr uint32_t kMaxFastLimit = 16;

// The 8 bytes at a value's byte; it starts below the bound, so its byte is
// before end and the load stays inside the kPacketPadding bytes after it.
[[gnu::target("arch=x86-64-v3"), gnu::always_inline]] inline uint64_t WindowFrom(const uint8_t* base,
                                                                                 uint32_t pos) {
    return Load64(base + (pos >> 3)) << (pos & 7);
}

// A value's number n, the d it adds to the history and unfolds to, and the
// updated history.
struct Value {
    uint32_t n;
    uint32_t d;
    uint32_t history;
};

// The history's chain bounds the loop: history, Rice parameter, suffix,
// value, the multiply by the history's multiplier, history. Two things
// shorten it here:
//   - the suffix shift of the 64-bit window is (the shared loop's 31 - k) +
//     32, the leading zeros of (h >> 9) + 3 in 64 bits; counted instead on
//     (h + 1536) = ((h >> 9) + 3) * 512 + (h & 511), 64 bits wide so that it
//     cannot wrap, it is 9 fewer, and the window takes the 9 off itself
//     (it is not on this chain). zeroCap, the largest number with 23 +
//     (31 - kLimit) leading zeros, takes the place of the max() with the
//     smallest allowed shift (fewer zeros are a larger number);
//   - the update h + d * mult - (mult * h) / 512 is summed from products
//     known before the suffix: d * mult is ones * (2^k - 1) * mult plus, for
//     a suffix of 2 or more, (suffix - 1) * mult, so the multiply by the
//     suffix runs beside its test and a select follows, not a multiply.
// Everything is modulo 2^32, as in the shared loop.
[[gnu::target("arch=x86-64-v3"), gnu::always_inline]] inline Value ReadValue(Stream& s, uint32_t h,
                                                                             uint32_t mult, uint64_t zeroCap,
                                                                             uint32_t chanBits, uint32_t z,
                                                                             const uint8_t* base) {
    const uint64_t loaded = Load64(base + (s.pos >> 3));
    const uint32_t skip = s.pos & 7;
    const uint32_t kept = h - ((mult * h) >> residual_codes::kHistoryScale);
    if (__builtin_expect(s.window >= kEscapeWindow64, 0)) {
        // 9 + chanBits bits, read from memory as the shared loop reads
        // them; the window after them is loaded anew, at most 41 bits past
        // a position before the bound, so 8 bytes from end + 5 at the most,
        // inside the padding
        const uint32_t n = residual_codes::ReadRawField(base, s.pos + kEscapePrefixBits, chanBits);
        s.pos += kEscapePrefixBits + chanBits;
        s.window = WindowFrom(base, s.pos);
        return Value{n, n + z, kept + (n + z) * mult};
    }
    const uint64_t biased = uint64_t(h) + kParameterBias;
    const uint32_t zeros = uint32_t(__builtin_clzll(biased < zeroCap ? biased : zeroCap));
    const uint32_t k = 31 + kShiftBias - zeros;
    const uint32_t ones = uint32_t(__builtin_clzll(~s.window));
    // The closing zero of the ones on top, then the k suffix bits; a suffix
    // of 0 or 1 leaves its last bit for the next code.
    const uint64_t code = (s.window << ones) >> kEscapePrefixBits;
    const uint32_t suffix = uint32_t(code >> zeros);
    // All ones when the suffix is 0 or 1 (code below 2 << zeros, a bound
    // from the history alone), from the compare's carry: GCC makes the
    // plain form a set, a zero extension and a negation, three steps on the
    // history's chain.
    uint32_t shortMask;
    asm("cmp %[two], %[code]\n\t"
        "sbb %[mask], %[mask]"
        : [mask] "=r"(shortMask)
        : [code] "r"(code), [two] "r"(uint64_t(2) << zeros)
        : "cc");
    const uint32_t onesTimesMult = ones * mult;
    const uint32_t whole = (ones << k) - ones + z;
    const uint32_t wholeTimesMult = (onesTimesMult << k) - onesTimesMult + z * mult;
    const uint32_t restTimesMult = suffix * mult - mult;
    const uint32_t used = ones + k + 1 + shortMask;
    s.window = loaded << (skip + used);
    s.pos += used;
    // Masks, not selects: GCC makes the selects a branch, and which way it
    // goes depends on the music (half the codes at k = 2).
    const uint32_t d = whole + ((suffix - 1) & ~shortMask);
    return Value{d - z, d, (kept + wholeTimesMult) + (restTimesMult & ~shortMask)};
}

// The loop stores each value's d as it is and unfolds the signs of each
// run once it ends (not the zero runs, which need none), eight at a time: UnfoldSign's five instructions
// a value are off the loop, whose time is set by its chains and its ALU
// ports. An escaped 0xFFFFFFFF, the one d that must unfold to 0, is stored
// as 0 by then.
[[gnu::target("arch=x86-64-v3")]] inline void UnfoldSigns(int32_t* values, uint32_t count) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i zero = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i* p = reinterpret_cast<__m256i*>(values + i);
        const __m256i d = _mm256_loadu_si256(p);
        const __m256i sign = _mm256_sub_epi32(zero, _mm256_and_si256(d, one));
        _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_srli_epi32(d, 1), sign));
    }
    for (; i < count; ++i) values[i] = residual_codes::UnfoldSign(uint32_t(values[i]));
}

// The updated history's bias: H = h + 1536, the term whose leading zeros
// ReadValue counts. Inside a run (InRangeValues) the history is held so,
// which takes the add off the history's chain.
constexpr uint32_t kHeldBias = uint32_t(kParameterBias);

// The held histories InRangeValues takes: h from 128 (below it the run ends
// for zero-run mode) to zeroCap - 1536, where the cap on the Rice parameter
// does not yet bite, so that neither the min() of ReadValue nor its 64-bit
// add is needed. HeldInRange is one compare of H - 1664 (which wraps for
// h + 1536 past 2^32, and for h below 128) with heldEnd, zeroCap - 1663
// (0 where zeroCap is below 1664, kLimit 0: no held history is in range). Every h the
// shared loop's inner loop stops for (bits 7..29 clear, or n at the clamp)
// is outside it or has n at the clamp, so stopping here as well keeps every
// stop of that loop; the others only end the run early, and the outer loop
// goes on with the same history and position.
constexpr uint32_t kLowestHeld = kHeldBias + residual_codes::kRunThreshold / 4;

[[gnu::always_inline]] inline bool HeldInRange(uint32_t held, uint32_t heldEnd) {
    return held - kLowestHeld < heldEnd;
}

// The loop of InRangeValues, with its two products by mult as arguments.
#define ZELKALAC_RUN_VALUES_LOOP(KEPT_PRODUCT, HISTORY_UPDATE) \
    "1:\n\t"                                                   \
    "mov %k[pos], %k[byte]\n\t"                                \
    "shr $3, %k[byte]\n\t"                                     \
    "mov %k[pos], %k[shift]\n\t"                               \
    "and $7, %k[shift]\n\t"                                    \
    "movbe (%[base],%[byte]), %[loaded]\n\t"                   \
    "mov %[window], %[ones]\n\t"                               \
    "not %[ones]\n\t"                                          \
    "lzcnt %[ones], %[ones]\n\t"                               \
    "cmp $9, %k[ones]\n\t"                                     \
    "jae 2f\n\t"                                               \
    "lea -1536(%[held]), %k[kept]\n\t" KEPT_PRODUCT            \
    "shr $9, %k[kept]\n\t"                                     \
    "lzcnt %[held], %[zeros]\n\t"                              \
    "sub %k[kept], %k[held]\n\t"                               \
    "shlx %[ones], %[window], %[window]\n\t"                   \
    "shr $9, %[window]\n\t"                                    \
    "lea 55(%[shift],%[ones]), %k[shift]\n\t"                  \
    "shrx %[zeros], %[window], %[window]\n\t"                  \
    "sub %k[zeros], %k[shift]\n\t"                             \
    "mov %[ones], %[kept]\n\t"                                 \
    "shl $54, %[kept]\n\t"                                     \
    "shrx %[zeros], %[kept], %[kept]\n\t"                      \
    "sub %k[ones], %k[kept]\n\t"                               \
    "lea -1(%[window]), %k[rest]\n\t"                          \
    "lea -1(%[shift]), %k[zeros]\n\t"                          \
    "cmp $2, %k[window]\n\t"                                   \
    "cmovb %[zero], %k[rest]\n\t"                              \
    "cmovb %k[zeros], %k[shift]\n\t"                           \
    "shlx %[shift], %[loaded], %[window]\n\t"                  \
    "lea (%[shift],%[byte],8), %k[pos]\n\t"                    \
    "add %k[kept], %k[rest]\n\t"                               \
    "mov %k[rest], (%[next])\n\t"                              \
    "add $4, %[next]\n\t" HISTORY_UPDATE                       \
    "lea -1664(%[held]), %k[zeros]\n\t"                        \
    "cmp %[heldEnd], %k[zeros]\n\t"                            \
    "jae 2f\n\t"                                               \
    "cmpl $65534, -4(%[next])\n\t"                             \
    "ja 2f\n\t"                                                \
    "cmp %[runEnd], %[next]\n\t"                               \
    "jb 1b\n"                                                  \
    "2:"

// The history multiplier encoders write, which InRangeValues<true> takes.
constexpr uint32_t kDefaultMult = 40;

// The run's constants. mult and zero are asm register operands (a memory
// operand of the multiply or the conditional move would put its load on the
// history's chain in LLVM's models of these cores); heldEnd only feeds a
// branch and stays in memory.
struct RunConstants {
    uint32_t mult;
    uint32_t heldEnd;
    uint32_t zero;
};

// The values after one whose held history is in range (the run's first,
// the only one with a bonus, is ReadValue's), stored as d, from next on
// until one of:
//   - next reaches runEnd;
//   - a value's updated held history is out of range or its d is at the
//     clamp or above (that value is stored: the inner loop's stops);
//   - the window starts with 9 ones, an escape, which is left to the caller
//     (nothing is stored for it, s and held are as before it).
// Entered with next below runEnd and held in range. The caller tells the
// three apart by the last value stored and next.
//
// One asm loop, 43 instructions a value: GCC kept about ten more (copies,
// constants made again, the position's byte and bit made twice), and the
// loop is bound by its chains and its ALU ports. Each value, as ReadValue:
//   - the history's chain: the leading zeros of held (no min: in range the
//     cap does not bite), the suffix as the code shifted by them, the suffix
//     test as one compare with 2 whose carry selects the suffix's share of d
//     (cmov), d plus the ones' share, one multiply by mult (two address
//     computations for 40), the add into the kept part. The ones' share (ones << k) - ones, k = 54 - zeros, is
//     (ones << 54) >> zeros - ones (ones is at most 8), which takes the two
//     steps of 54 - zeros off the chain;
//   - the position's chain: the leading ones (the escape test is a compare
//     of them with 9, so the 64-bit bound needs no register), the code's two
//     shifts, the same compare, whose carry selects the length without the
//     suffix's last bit (cmov: an sbb is as short, but LLVM's Zen models
//     issue it on all four ALUs), and the next window, the 8 bytes loaded
//     at this value's byte shifted by the bit in the byte and the length (at
//     most 7 + 25, so 32 bits of it are left);
//   - the kept part, h - (mult * h) / 512 with h = held - 1536 in 32 bits
//     as the shared loop has it, off both chains.
//
// The asm needs 14 general registers at once. AddressSanitizer keeps one
// more for its own frame, and an unoptimised build keeps every value in
// memory around the asm, so such builds take InRangeValuesPlain, the same
// steps in C++ (checked against the portable loop like the asm in the
// builds that have it).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKALAC_RESIDUAL_ASM_UNFIT 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
#define ZELKALAC_RESIDUAL_ASM_UNFIT 1
#endif

[[gnu::target("arch=x86-64-v3"), gnu::always_inline]] inline void InRangeValuesPlain(
    Stream& s, uint64_t& held, int32_t*& next, const int32_t* runEnd, const uint8_t* base, uint32_t mult,
    uint32_t heldEnd) {
    uint32_t h = uint32_t(held);
    for (;;) {
        const uint32_t ones = uint32_t(_lzcnt_u64(~s.window));
        if (ones >= kEscapePrefixBits) break;
        const uint32_t byte = s.pos >> 3;
        const uint64_t loaded = Load64(base + byte);
        const uint32_t zeros = uint32_t(_lzcnt_u64(h));
        const uint32_t kept = h - (((h - kHeldBias) * mult) >> residual_codes::kHistoryScale);
        const uint64_t suffix = (s.window << ones) >> (kEscapePrefixBits + zeros);
        // k = 31 + kShiftBias - zeros, the length ones + 1 + k
        uint32_t shift = (s.pos & 7) + ones + 32 + kShiftBias - zeros;
        uint32_t rest = uint32_t(suffix) - 1;
        if (suffix < 2) {
            rest = 0;
            shift -= 1;
        }
        const uint32_t d = uint32_t((uint64_t(ones) << (31 + kShiftBias)) >> zeros) - ones + rest;
        s.window = loaded << shift;
        s.pos = byte * 8 + shift;
        *next++ = int32_t(d);
        h = kept + d * mult;
        if (!HeldInRange(h, heldEnd) || d >= residual_codes::kValueClamp || next == runEnd) break;
    }
    held = h;
}

template <bool kMultIsDefault>
[[gnu::target("arch=x86-64-v3"), gnu::always_inline]] inline void InRangeValues(Stream& s, uint64_t& held,
                                                                                int32_t*& next,
                                                                                const int32_t* runEnd,
                                                                                const uint8_t* base,
                                                                                const RunConstants& c) {
#if defined(ZELKALAC_RESIDUAL_ASM_UNFIT)
    InRangeValuesPlain(s, held, next, runEnd, base, kMultIsDefault ? kDefaultMult : c.mult, c.heldEnd);
#else
    uint64_t byte, shift, loaded, ones, kept, zeros, rest;
    uint32_t pos = s.pos;
    uint64_t window = s.window;
    if constexpr (kMultIsDefault) {
        // mult = 40: the update's product as two address computations
        // (5 * d, then held + 8 * that), two cycles where the multiply takes
        // three, and the kept part's by an immediate
        asm(ZELKALAC_RUN_VALUES_LOOP("imul $40, %k[kept], %k[kept]\n\t",
                                     "lea (%q[rest],%q[rest],4), %k[rest]\n\t"
                                     "lea (%q[held],%q[rest],8), %k[held]\n\t")
            : [pos] "+r"(pos), [window] "+r"(window), [held] "+r"(held), [next] "+r"(next),
              [byte] "=&r"(byte), [shift] "=&r"(shift), [loaded] "=&r"(loaded), [ones] "=&r"(ones),
              [kept] "=&r"(kept), [zeros] "=&r"(zeros), [rest] "=&r"(rest)
            : [base] "r"(base), [runEnd] "m"(runEnd), [heldEnd] "m"(c.heldEnd), [zero] "r"(c.zero)
            : "cc", "memory");

    } else {
        asm(ZELKALAC_RUN_VALUES_LOOP("imul %[mult], %k[kept]\n\t",
                                     "imul %[mult], %k[rest]\n\t"
                                     "add %k[rest], %k[held]\n\t")
            : [pos] "+r"(pos), [window] "+r"(window), [held] "+r"(held), [next] "+r"(next),
              [byte] "=&r"(byte), [shift] "=&r"(shift), [loaded] "=&r"(loaded), [ones] "=&r"(ones),
              [kept] "=&r"(kept), [zeros] "=&r"(zeros), [rest] "=&r"(rest)
            : [base] "r"(base), [runEnd] "m"(runEnd), [mult] "r"(c.mult), [heldEnd] "m"(c.heldEnd),
              [zero] "r"(c.zero)
            : "cc", "memory");
    }
    s.pos = pos;
    s.window = window;
#endif
}

}  // namespace

// Built for the x86-64-v3 level (LZCNT, BMI1/2, AVX2, MOVBE among others);
// run only where X86Kernels.cpp has found all of them. The outer loop (runs of
// values that start below the bound, zero runs, the clamp, the errors) is
// the shared loop's, step for step; only how a value's bits are fetched
// differs.
[[gnu::target("arch=x86-64-v3")]] int32_t DecodeResidualCodesV3(const GolombParams& params, BitReader& reader,
                                                                int32_t* out, uint32_t count,
                                                                uint32_t chanBits) {
    using namespace residual_codes;
    const uint8_t* const base = reader.cur;
    const uint32_t bound = BoundFrom(base, reader.end);
    if (params.kLimit > kMaxFastLimit)
        return residual_codes::DecodeResidualCodes(params, reader, out, count, chanBits);
    Stream s{0, reader.bitIndex};  // below 8, so below bound (the caller has cur < end)
    const uint32_t mult = params.historyMult;
    const uint32_t minShift = 31 - params.kLimit;  // kLimit is at most 16 here
    const uint64_t zeroCap = (uint64_t(1) << (64 - kShiftBias - minShift)) - 1;
    const bool wide = chanBits > 23;
    const RunConstants run{mult, zeroCap >= kLowestHeld ? uint32_t(zeroCap) + 1 - kLowestHeld : 0, 0};
    uint32_t h = params.history;
    uint32_t z = 0;
    int32_t* next = out;
    int32_t* const outEnd = out + count;
    int32_t status = kAlacOk;
    for (;;) {
        // Here next < outEnd and pos < bound.
        const uint32_t left = uint32_t(outEnd - next);
        const uint32_t safe = ValuesBeforeBound(s.pos, bound, wide);
        uint32_t values = safe < left ? safe : left;
        values += values == 0;  // pos < bound: one value may always start
        s.window = WindowFrom(base, s.pos);
        int32_t* const runStart = next;
        const Value v = ReadValue(s, h, mult, zeroCap, chanBits, z, base);
        *next++ = int32_t(v.d);
        uint64_t held = uint32_t(v.history + kHeldBias);
        uint32_t n = v.n;
        uint32_t d = v.d;
        if (HeldInRange(uint32_t(held), run.heldEnd) && n < kValueClamp) {
            const int32_t* const runEnd = next - 1 + values;
            while (next != runEnd) {
                // the multiplier every encoder known writes (history factor
                // 4 times pb 40, over 4), the same for the whole channel
                if (mult == kDefaultMult) InRangeValues<true>(s, held, next, runEnd, base, run);
                else InRangeValues<false>(s, held, next, runEnd, base, run);
                d = uint32_t(next[-1]);
                if (!HeldInRange(uint32_t(held), run.heldEnd) || d >= kValueClamp || next == runEnd) break;
                // An escape: 9 + chanBits bits, read from memory as the
                // shared loop reads them; the window after them is loaded
                // anew, at most 41 bits past a position before the bound, so
                // 8 bytes from end + 5 at the most, inside the padding.
                d = ReadRawField(base, s.pos + kEscapePrefixBits, chanBits);
                const uint32_t h0 = uint32_t(held) - kHeldBias;
                held = uint32_t(h0 - ((mult * h0) >> kHistoryScale) + d * mult + kHeldBias);
                s.pos += kEscapePrefixBits + chanBits;
                s.window = WindowFrom(base, s.pos);
                *next++ = int32_t(d);
                if (!HeldInRange(uint32_t(held), run.heldEnd) || d >= kValueClamp) break;
            }
            n = d;
        }
        const uint32_t updated = uint32_t(held) - kHeldBias;
        if (d == ~0u) next[-1] = 0;
        UnfoldSigns(runStart, uint32_t(next - runStart));
        z = 0;
        h = n > kValueClamp ? kValueClamp : updated;
        if (n <= kValueClamp && (h & kRunTestMask) == 0) {
            if (next == outEnd) break;
            if (h >= kRunThreshold / 4) {
                status = kAlacBadData;
                break;
            }
            const uint32_t r = ReadZeroRun(base, s.pos, h, params.kMask);
            if (r > uint32_t(outEnd - next)) {
                status = kAlacBadData;
                break;
            }
            next = std::fill_n(next, r, 0);
            h = 0;
            z = r < kLongRun;
        }
        if (next == outEnd || s.pos >= bound) {
            status = next == outEnd ? kAlacOk : kAlacBadData;
            break;
        }
    }
    reader.bitIndex = 0;
    AdvanceBits(reader, s.pos);
    return status;
}
