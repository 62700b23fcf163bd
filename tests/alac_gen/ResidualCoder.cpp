#include "alac_gen/ResidualCoder.h"

#include "alac_gen/AlacGen.h"
#include "alac_gen/GenArithmetic.h"

namespace {

constexpr uint32_t kMaxPrefix = 8;  // a run of 9 or more 1 bits is an escape
constexpr uint32_t kEscapeBits = 9;
constexpr uint32_t kRunEscapeBits = 16;
constexpr uint32_t kClampAbove = 65535;  // values above it clamp the history
constexpr uint32_t kLongRun = 65535;     // a run this long leaves zero mode off
constexpr uint32_t kWindowBits = 32;
constexpr uint32_t kHistoryBound = 1u << 30;

uint32_t HighestBit(uint32_t v) { return 31 - uint32_t(__builtin_clz(v)); }

uint32_t RiceParameter(uint32_t history, uint32_t kLimit) {
    const uint32_t k = HighestBit((history >> 9) + 3);
    return k < kLimit ? k : kLimit;
}

uint32_t RunParameter(uint32_t history) {
    const uint32_t leading = history == 0 ? 32 : uint32_t(__builtin_clz(history));
    return leading + ((history + 16) >> 6) - 24;
}

uint64_t Ones(uint32_t count) { return (uint64_t{1} << count) - 1; }

// A code that keeps its trailing bit for the next one is stored without it.
struct Writer {
    GenChoices& choices;
    ResidualCodes& out;
    uint32_t position;  // bits written since a byte boundary, mod 8 is what matters
    // Codes that read as 0 with Rice parameter 0 only when the next bit is 0
    // (their prefix ends without consuming it): resolved at the end.
    std::vector<size_t> pendingZeros;

    void Put(uint64_t bits, uint32_t length) {
        out.codes.push_back({bits, length});
        position += length;
    }
    void Escape(uint64_t value, uint32_t width) {
        Put((Ones(kEscapeBits) << width) | value, kEscapeBits + width);
    }
};

// A value or run length in a Rice code of parameter k and multiplier m
// (k >= 1): L = v / m ones, a 0, then k bits. False when it needs an escape.
bool PutRice(Writer& w, uint32_t value, uint32_t k, uint32_t m, bool allowCut) {
    uint32_t prefix = 0, field = 0;
    bool keepsLastBit = false;
    if (m == 0) {
        // The multiplier is 0: the prefix carries no value and can be any
        // length; a field of v >= 2 gives v - 1.
        if (value == 0) keepsLastBit = true;
        else if (uint64_t{value} + 1 <= Ones(k)) field = value + 1;
        else return false;
        prefix = w.choices.Below(3) == 0 ? w.choices.Range(0, kMaxPrefix) : 0;
    } else {
        prefix = value / m;
        const uint32_t rest = value % m;
        if (prefix > kMaxPrefix) return false;
        if (rest == 0) keepsLastBit = true;
        else field = rest + 1;
    }
    const uint32_t head = prefix + 1;
    if (keepsLastBit) {
        // Field 0 or 1 reads the same: its last bit belongs to the next code.
        w.Put(Ones(prefix) << 1, head);
        w.Put(0, k - 1);
        return true;
    }
    // Bits of the field beyond the 32-bit window read as 0.
    const uint32_t room = kWindowBits - w.position % 8;
    if (head + k > room) {
        const uint32_t cut = head + k - room;
        if (!allowCut || (field & Ones(cut)) != 0) return false;
        w.out.features |= kGenWindowCut;
    }
    w.Put(((Ones(prefix) << 1) << k) | field, head + k);
    return true;
}

// With Rice parameter 0 a value of 0 is just a prefix of 0 to 8 ones: its
// ending 0 is not consumed, so the next code must begin with a 0 bit.
void PutZeroWithoutField(Writer& w) {
    const uint32_t prefix = w.choices.Below(2) == 0 ? 0 : w.choices.Range(1, kMaxPrefix);
    w.pendingZeros.push_back(w.out.codes.size());
    w.Put(Ones(prefix), prefix);
    w.out.features |= kGenKZero;
}

// Every such zero followed by a 1 bit (or by the unknown bits after the
// channel's last code) becomes an escaped 0, which reads the same value;
// from the last code backwards, as an escape starts with a 1 itself.
void ResolvePendingZeros(Writer& w, uint32_t chanBits) {
    bool nextStartsWithOne = true;
    size_t pending = w.pendingZeros.size();
    for (size_t i = w.out.codes.size(); i-- > 0;) {
        CodeBits& code = w.out.codes[i];
        const bool isPending = pending != 0 && w.pendingZeros[pending - 1] == i;
        if (isPending) {
            --pending;
            if (nextStartsWithOne) code = {Ones(kEscapeBits) << chanBits, kEscapeBits + chanBits};
        }
        if (code.length != 0) nextStartsWithOne = (code.bits >> (code.length - 1)) & 1;
    }
}

}  // namespace

bool EncodeResiduals(GenChoices& choices, const int32_t* residuals, uint32_t n, const ResidualTuning& tuning,
                     uint32_t chanBits, uint32_t startBit, ResidualCodes& out) {
    Writer w{choices, out, startBit, {}};
    const uint32_t kMask = tuning.kLimit >= 32 ? 0xFFFFFFFFu : uint32_t(Ones(tuning.kLimit));
    const uint32_t escapeOdds = choices.Below(4) == 0 ? choices.Range(1, 30) : 1;
    uint32_t history = tuning.history;
    uint32_t zeroMode = 0;
    uint32_t c = 0;
    while (c < n) {
        const uint32_t k = RiceParameter(history, tuning.kLimit);
        const uint32_t d = gen::Fold(residuals[c]);
        // A 32-bit channel cannot carry -2^31: its folded form, 2^32 - 1,
        // unfolds through (d + 1) mod 2^32 to 0.
        if (!gen::FitsSigned(residuals[c], chanBits) || (chanBits == 32 && residuals[c] == INT32_MIN))
            return false;
        if (chanBits > 1 && !gen::FitsSigned(residuals[c], chanBits - 1)) out.features |= kGenWideResidual;

        // After a short zero run the decoder adds 1 to the next value; that
        // value is never 0, as the run took every 0 before it.
        if (d < zeroMode) return false;
        const uint32_t value = d - zeroMode;
        // The clamp looks at the value alone: 65535 after a short run has
        // d = 65536, which enters the history update unclamped.
        if (zeroMode == 1 && value == kClampAbove) out.features |= kGenMaxValueAfterRun;
        bool written = false;
        if (choices.Below(100) >= escapeOdds) {
            if (k == 0) {
                if (value == 0) {
                    PutZeroWithoutField(w);
                    written = true;
                }
            } else {
                written = PutRice(w, value, k, uint32_t(Ones(k)), tuning.kLimit > 16);
            }
        }
        if (!written) {
            w.Escape(value, chanBits);
            out.features |= kGenEscape;
            if (value > kClampAbove) out.features |= kGenEscapeAbove16;
            if (value >> (chanBits - 1) != 0) out.features |= kGenEscapeFullWidth;
        }
        ++c;
        if (value > kClampAbove) {
            history = kClampAbove;
            zeroMode = 0;
            continue;
        }
        const uint64_t product = uint64_t{tuning.historyMult} * history;
        if (product > 0xFFFFFFFFull) out.features |= kGenHistoryWraps;
        history = history + d * tuning.historyMult - (uint32_t(product) >> 9);
        zeroMode = 0;
        if (history >= kHistoryBound) return false;
        if (history < 128 && c < n) {
            uint32_t run = 0;
            while (c + run < n && run < kLongRun && residuals[c + run] == 0) ++run;
            const uint32_t kz = RunParameter(history);
            const uint32_t mz = uint32_t(Ones(kz)) & kMask;
            const bool escape = choices.Below(8) == 0 || !PutRice(w, run, kz, mz, false);
            if (escape) {
                w.Put((Ones(kEscapeBits) << kRunEscapeBits) | run, kEscapeBits + kRunEscapeBits);
                out.features |= kGenZeroRunEscaped;
            }
            out.features |= kGenZeroRun;
            if (history == 0) out.features |= kGenRunAtHistoryZero;
            if (kz > tuning.kLimit) out.features |= kGenRunParameterAboveLimit;
            if (run == kLongRun) out.features |= kGenZeroRunLong;
            c += run;
            history = 0;
            zeroMode = run < kLongRun ? 1 : 0;
        }
    }
    ResolvePendingZeros(w, chanBits);

    return true;
}
