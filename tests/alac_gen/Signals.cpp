/*
 * Makes the sample values that frames are generated from. MakeSignal draws one of eight signal
 * shapes and fills a channel with it, and MakeCompanion derives a second channel that stays close
 * to a first. Shape, level and samples come from the caller's GenChoices, so the same decisions
 * give the same signal, and adding or reordering a draw changes everything after it. Values are
 * worked out in 64 bits where they could overshoot, then clamped to the signed range of the given
 * width.
 */
#include "alac_gen/Signals.h"

#include <algorithm>

namespace {

struct Span {
    int64_t low, high;
};

// Computed in 64 bits so that width 32 does not overflow; width 16 gives -32768 to 32767. Width
// must be at least 1.
Span WidthSpan(uint32_t width) {
    const int64_t half = int64_t{1} << (width - 1);
    return {-half, half - 1};
}

int32_t Clamp(int64_t v, Span s) { return int32_t(std::clamp(v, s.low, s.high)); }

// An amplitude from a few LSBs to full scale, spread over the octaves.
int64_t Amplitude(GenChoices& choices, uint32_t width) {
    // Octave 4 gives 16 to 31. The top octave goes past the signed range, so callers clamp what
    // they build from it.
    const uint32_t octave = choices.Range(0, width - 1);
    return (int64_t{1} << octave) + choices.Bits(octave);
}

// kKinds must stay last: it is the bound for the random pick.
enum Kind : uint32_t { kSilence, kConstant, kTone, kNoise, kQuiet, kSparse, kExtremes, kBursts, kKinds };

}  // namespace

void MakeSignal(GenChoices& choices, int32_t* out, uint32_t n, uint32_t width) {
    const Span span = WidthSpan(width);
    // Long frames are where runs of 65535 zeros can happen.
    const uint32_t kind = n > 65535 && choices.Chance(50) ? uint32_t(kSilence) : choices.Below(kKinds);
    switch (kind) {
        case kSilence: std::fill(out, out + n, 0); break;
        case kConstant: std::fill(out, out + n, choices.SignedBits(width)); break;
        case kTone: {
            // A wandering oscillation: velocity nudged toward the opposite
            // side each sample, as a smooth (predictable) waveform.
            const int64_t amplitude = Amplitude(choices, width);
            const int64_t period = choices.Range(4, 400);
            int64_t value = choices.SignedRange(-1000, 1000) % (amplitude + 1), velocity = 0;
            // Amplitude 20100 and period 40 give 20100 / 201 = 100. The floor of 1 keeps quiet
            // tones moving.
            const int64_t pull = std::max<int64_t>(1, amplitude / (period * period / 8 + 1));
            for (uint32_t i = 0; i < n; ++i) {
                velocity += value > 0 ? -pull : pull;
                velocity += choices.SignedRange(-1, 1) * (pull / 4);
                value += velocity;
                out[i] = Clamp(value, span);
                // Continuing from the clamped value stops the oscillation from running off beyond
                // the range.
                value = out[i];
            }
            break;
        }
        case kNoise:
            for (uint32_t i = 0; i < n; ++i) out[i] = choices.SignedBits(width);
            break;
        case kQuiet: {
            // At small widths the cap matters: width 4 allows at most 7.
            const int32_t a = int32_t(std::min<int64_t>(choices.Range(0, 20), span.high));
            for (uint32_t i = 0; i < n; ++i) out[i] = choices.SignedRange(-a, a);
            break;
        }
        case kSparse: {
            const uint32_t odds = choices.Range(2, 2000);
            for (uint32_t i = 0; i < n; ++i)
                out[i] = choices.Below(odds) == 0 ? Clamp(choices.SignedRange(-300, 300), span) : 0;
            break;
        }
        case kExtremes: {
            const int32_t picks[4] = {int32_t(span.low), int32_t(span.high), 0, -1};
            const bool alternate = choices.Chance(50);
            // Alternating low and high makes steps wider than the channel itself: 65535 at 16
            // bits.
            for (uint32_t i = 0; i < n; ++i) out[i] = alternate ? picks[i & 1] : picks[choices.Below(4)];
            break;
        }
        case kBursts:
        default: {
            uint32_t i = 0;
            // The inner loop advances i, and the last burst is cut to the samples left.
            while (i < n) {
                const uint32_t length = std::min(n - i, choices.Range(1, 600));
                const bool loud = choices.Chance(50);
                const int64_t amplitude = loud ? Amplitude(choices, width) : 0;
                for (uint32_t j = 0; j < length; ++j, ++i)
                    out[i] =
                        amplitude == 0 ? 0 : Clamp(int64_t(choices.SignedBits(32)) % (amplitude + 1), span);
            }
            break;
        }
    }
}

void MakeCompanion(GenChoices& choices, const int32_t* first, int32_t* out, uint32_t n, uint32_t width) {
    const Span span = WidthSpan(width);
    // A spread of 0 makes an exact copy, apart from clamping.
    const int32_t spread = int32_t(std::min<int64_t>(choices.Range(0, 64), span.high));
    for (uint32_t i = 0; i < n; ++i)
        out[i] = Clamp(int64_t(first[i]) + choices.SignedRange(-spread, spread), span);
}
