// The adaptive Golomb-Rice decoding loop, shared by every compiled copy of
// it (see RunResidualCodes): the portable kernel (ResidualDecoder.cpp), the
// x86-64-v3 build of it (x86/ResidualCodes.cpp) and the A32 kernel, whose
// steps are its own (arm/ResidualCodesA32.cpp).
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

// A value's number n and the d it adds to the history and unfolds to (n plus
// the bonus z after a short zero run).
struct CodedValue {
    uint32_t n;
    uint32_t d;
};

// The steps of a value that a processor's copy of the loop may make its own
// way (arm/ResidualCodesA32.cpp); the portable ones, which give the same
// values for every input.
struct PlainSteps {
    // The right shift that leaves a Rice parameter's suffix with the zero
    // bit above it: 31 - k for k = min(index of the top bit of (h >> 9) +
    // 3, kLimit), which is the leading-zero count itself, raised to
    // 31 - kLimit. Working in shifts rather than in k keeps one subtraction
    // off the history's chain.
    static uint32_t SuffixShift(uint32_t h, uint32_t minShift) {
        const uint32_t c = uint32_t(__builtin_clz((h >> kHistoryScale) + kParameterOffset));
        return c > minShift ? c : minShift;
    }

    // A suffix of 2 or more adds suffix - 1 to the value and its bit to the
    // length. How often it is under 2 depends on the music (half the codes
    // at k = 2), so it must not be a branch: written as selects, which
    // x86-64 makes a conditional move.
    static void AddFullSuffix(uint32_t suffix, uint32_t& n, uint32_t& pos) {
        const uint32_t full = suffix > 1;
        n += full ? suffix - 1 : 0;
        pos += full;
    }

    // h + d * mult - (mult * h) / 512.
    static uint32_t UpdatedHistory(uint32_t h, uint32_t d, uint32_t mult) {
        return h - ((mult * h) >> kHistoryScale) + d * mult;
    }
};

// One value at pos, with parameter from the history h.
template <class Steps>
[[gnu::always_inline]] inline CodedValue ReadValue(const uint8_t* base, uint32_t& pos, uint32_t h,
                                                   uint32_t minShift, uint32_t chanBits, uint32_t z) {
    const uint32_t window = LoadWindow(base + (pos >> 3)) << (pos & 7);
    if (__builtin_expect(window >= kEscapeWindow, 0)) {
        const uint32_t n = ReadRawField(base, pos + kEscapePrefixBits, chanBits);
        pos += kEscapePrefixBits + chanBits;
        return CodedValue{n, n + z};
    }
    const uint32_t shift = Steps::SuffixShift(h, minShift);
    const uint32_t k = 31 - shift;
    const uint32_t ones = uint32_t(__builtin_clz(~window));
    // The zero bit after the ones stays on top as a leading 0 of the
    // suffix; a suffix of 0 or 1 leaves its last bit for the next code.
    const uint32_t suffix = (window << ones) >> shift;
    // ones * (2^k - 1), without a multiply on the history's chain
    uint32_t n = (ones << k) - ones;
    pos += ones + k;
    Steps::AddFullSuffix(suffix, n, pos);
    return CodedValue{n, n + z};
}

// Whether the inner loop must stop after a value: the updated history h is
// in zero-run range or the value n is at or above the clamp (n equal to the
// clamp needs neither, but stopping for it costs only the outer loop's
// tests). h * 4 on 32 bits, as the format defines the test: from 2^30 on it
// wraps and can pass, and the run parameter would then leave 1..8. Only
// corrupt input gets there. h * 4 < 512 is bits 7..29 of h all clear, one
// test against a mask.
inline bool StopsInnerLoop(uint32_t h, uint32_t n) { return (h & kRunTestMask) == 0 || n >= kValueClamp; }

// The portable loop: runs of values that all start below the bound
// (ValuesBeforeBound), the inner loop RunResidualCodes' own, which counts
// each run down (measurably faster on x86-64 than comparing the output
// pointer with the run's end as a third stop test).
struct PlainLoop : PlainSteps {
    static constexpr bool kOwnInnerLoop = false;

    // How a channel's runs are cut.
    struct Runs {
        bool wide;

        Runs(const GolombParams& /*params*/, uint32_t chanBits) : wide(chanBits > 23) {}

        // Values in the next run: at most left, at least one (pos < bound).
        uint32_t Values(uint32_t pos, uint32_t bound, uint32_t left) const {
            const uint32_t safe = ValuesBeforeBound(pos, bound, wide);
            // Selects, not branches: which one wins changes from channel to
            // channel, and a branch here would be mispredicted on many runs.
            uint32_t values = safe < left ? safe : left;
            return values + (values == 0);
        }
    };
};

// The loop is one dependency chain through the history, the Rice parameter's
// leading-zero count and the variable shifts, with every quantity in 32 bits.
// Values are decoded in runs that all start below the bound (Loop::Runs), so
// the inner loop tests only where the run ends; the value after a zero run,
// the only one with a bonus, is the first of a run, so the inner loop adds
// none. The end of a run, a value that clamps the history and one that
// enters zero-run mode leave the inner loop. Loop is PlainLoop or a
// processor's own with the same members (the steps, Runs); one with
// kOwnInnerLoop runs the values of a run after its first by its Inner,
// which stops where the plain inner loop stops (or, for n exactly at the
// clamp, goes on: the outer loop treats both alike) and leaves v, updated,
// pos and next as it leaves them. The contract is ResidualCodeLoop's
// (Kernels.h).
template <class Loop>
[[gnu::always_inline]] inline int32_t RunResidualCodes(const GolombParams& params, BitReader& reader,
                                                       int32_t* out, uint32_t count, uint32_t chanBits) {
    const uint8_t* const base = reader.cur;
    const uint32_t bound = BoundFrom(base, reader.end);
    uint32_t pos = reader.bitIndex;  // below 8, so below bound (the caller has cur < end)
    const uint32_t mult = params.historyMult;
    const uint32_t minShift = params.kLimit < 31 ? 31 - params.kLimit : 0;
    const typename Loop::Runs runs(params, chanBits);
    uint32_t h = params.history;
    uint32_t z = 0;
    int32_t* next = out;
    int32_t* const outEnd = out + count;
    int32_t status = kAlacOk;
    for (;;) {
        // Here next < outEnd and pos < bound.
        uint32_t values = runs.Values(pos, bound, uint32_t(outEnd - next));
        const int32_t* const runEnd = next + values;
        CodedValue v = ReadValue<Loop>(base, pos, h, minShift, chanBits, z);
        uint32_t updated;
        if constexpr (Loop::kOwnInnerLoop) {
            v = Loop::Inner(base, pos, h, v, updated, next, runEnd, runs, mult, minShift);
        } else {
            for (;;) {
                *next++ = UnfoldSign(v.d);
                updated = Loop::UpdatedHistory(h, v.d, mult);
                if (__builtin_expect(StopsInnerLoop(updated, v.n), 0)) break;
                h = updated;
                if (--values == 0) break;
                v = ReadValue<Loop>(base, pos, h, minShift, chanBits, 0);
            }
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

// The portable loop.
[[gnu::always_inline]] inline int32_t DecodeResidualCodes(const GolombParams& params, BitReader& reader,
                                                          int32_t* out, uint32_t count, uint32_t chanBits) {
    return RunResidualCodes<PlainLoop>(params, reader, out, count, chanBits);
}

}  // namespace residual_codes
