// The predictor's fixed-order loop, shared by every compiled copy of it:
// the portable table (PredictorFastPaths.cpp) and the loops a processor's
// kernels fall back on (arm/PredictorA32.cpp). Its instantiations are
// inline templates, so copies built alike are one function in the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "alac/PredictorFastPaths.h"

namespace fixed_order {

inline int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

// |d| on 32 bits with wrap-around, which is sign(d) * d (INT_MIN stays
// INT_MIN) without a multiply.
inline uint32_t WrappedAbs(int32_t d) {
    // cppcheck-suppress shiftTooManyBitsSigned ; C++20 defines it: the sign bit fills the word
    const uint32_t s = uint32_t(d >> 31);
    return (uint32_t(d) ^ s) - s;
}

// From this many coefficients on, the update walk tests its exit once per
// three steps instead of two.
constexpr int kThreeStepGroups = 6;

// The loop for N coefficients. They live in c (16-bit values held in 32-bit
// locals) for the whole block. window[0] is the sample before the window,
// window[1..N] the window from oldest to newest, so c[N - w] goes with
// window[w], and d[w] is top - window[w]. kKeepDifferences: the d[w] stay in
// registers from the sum to the update walk; otherwise the walk reads the
// window again, which is cheaper where they would spill.
template <int N, bool kKeepDifferences>
void UnpredictFixed(const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs,
                    int32_t chanBits, int32_t quantShift) {
    // Reduction to chanBits as add, mask, subtract: it leaves the shift
    // register to quantShift alone (x86 shifts by a variable only through cl).
    const uint32_t signBit = 1u << (chanBits - 1);
    const uint32_t widthMask = (signBit << 1) - 1;
    const uint32_t half = quantShift == 0 ? 0 : 1u << (quantShift - 1);
    int32_t c[N];
#pragma GCC unroll 32
    for (int j = 0; j < N; ++j) c[j] = coefs[j];
    for (int32_t i = N + 1; i < count; ++i) {
        const int32_t* window = output + i - N - 1;
        const uint32_t top = uint32_t(window[0]);
        int32_t d[N + 1];
        // c * (window - top) summed as c * d subtracted; the newest sample's
        // term last, as it is the only one waiting on the sample just made.
        uint32_t sum = half;
#pragma GCC unroll 32
        for (int w = 1; w <= N; ++w) {
            d[w] = int32_t(top - uint32_t(window[w]));
            sum -= uint32_t(c[N - w]) * uint32_t(d[w]);
        }
        int32_t e = residuals[i];
        // signBit is added ahead, off the path from the sum to the sample.
        const uint32_t offsetBase = top + uint32_t(e) + signBit;
        output[i] = int32_t(((offsetBase + uint32_t(int32_t(sum) >> quantShift)) & widthMask) - signBit);
        auto difference = [&](int w) {
            if constexpr (kKeepDifferences) return d[w];
            else return int32_t(top - uint32_t(window[w]));
        };
        // The walk: for e > 0 each coefficient moves against sign(d) and e
        // loses w * (|d| >> quantShift); for e < 0 the mirror image, e
        // gaining w * -((-|d|) >> quantShift). It stops once e has crossed 0.
        // Where it stops depends on the data and is hard to predict, so it
        // tests only after every second step (every third from
        // kThreeStepGroups coefficients on, where walks run longer): the
        // steps in between run under a mask (live) that keeps them from
        // counting once the walk has stopped, which costs less than the
        // mispredicted exits it saves.
        if constexpr (N < kThreeStepGroups) {
            if (e > 0) {
#pragma GCC unroll 32
                for (int w = 1; w <= N; w += 2) {
                    const int32_t dw = difference(w);
                    c[N - w] = int16_t(c[N - w] - Sign(dw));
                    e = int32_t(uint32_t(e) - uint32_t(w) * uint32_t(int32_t(WrappedAbs(dw)) >> quantShift));
                    if (w == N) break;
                    const int32_t live = -int32_t(e > 0);
                    const int32_t dn = difference(w + 1);
                    c[N - w - 1] = int16_t(c[N - w - 1] - (Sign(dn) & live));
                    const uint32_t taken = uint32_t(int32_t(WrappedAbs(dn)) >> quantShift);
                    e = int32_t(uint32_t(e) - ((uint32_t(w + 1) * taken) & uint32_t(live)));
                    if (e <= 0) break;
                }
            } else if (e < 0) {
#pragma GCC unroll 32
                for (int w = 1; w <= N; w += 2) {
                    const int32_t dw = difference(w);
                    c[N - w] = int16_t(c[N - w] + Sign(dw));
                    e = int32_t(uint32_t(e) -
                                uint32_t(w) * uint32_t(int32_t(0u - WrappedAbs(dw)) >> quantShift));
                    if (w == N) break;
                    const int32_t live = -int32_t(e < 0);
                    const int32_t dn = difference(w + 1);
                    c[N - w - 1] = int16_t(c[N - w - 1] + (Sign(dn) & live));
                    const uint32_t taken = uint32_t(int32_t(0u - WrappedAbs(dn)) >> quantShift);
                    e = int32_t(uint32_t(e) - ((uint32_t(w + 1) * taken) & uint32_t(live)));
                    if (e >= 0) break;
                }
            }
        } else {
            constexpr int kGroup = 3;
            if (e > 0) {
                int32_t live = -1;
#pragma GCC unroll 32
                for (int w = 1; w <= N; ++w) {
                    const int32_t dw = difference(w);
                    const uint32_t taken = uint32_t(int32_t(WrappedAbs(dw)) >> quantShift);
                    if ((w - 1) % kGroup == 0) {
                        c[N - w] = int16_t(c[N - w] - Sign(dw));
                        e = int32_t(uint32_t(e) - uint32_t(w) * taken);
                    } else {
                        c[N - w] = int16_t(c[N - w] - (Sign(dw) & live));
                        e = int32_t(uint32_t(e) - ((uint32_t(w) * taken) & uint32_t(live)));
                    }
                    if (w % kGroup == 0 || w == N) {
                        if (e <= 0) break;
                    } else {
                        // the group's first step always runs; later ones
                        // only while every step before them went on
                        const int32_t before = (w - 1) % kGroup == 0 ? -1 : live;
                        live = before & -int32_t(e > 0);
                    }
                }
            } else if (e < 0) {
                int32_t live = -1;
#pragma GCC unroll 32
                for (int w = 1; w <= N; ++w) {
                    const int32_t dw = difference(w);
                    const uint32_t taken = uint32_t(int32_t(0u - WrappedAbs(dw)) >> quantShift);
                    if ((w - 1) % kGroup == 0) {
                        c[N - w] = int16_t(c[N - w] + Sign(dw));
                        e = int32_t(uint32_t(e) - uint32_t(w) * taken);
                    } else {
                        c[N - w] = int16_t(c[N - w] + (Sign(dw) & live));
                        e = int32_t(uint32_t(e) - ((uint32_t(w) * taken) & uint32_t(live)));
                    }
                    if (w % kGroup == 0 || w == N) {
                        if (e >= 0) break;
                    } else {
                        const int32_t before = (w - 1) % kGroup == 0 ? -1 : live;
                        live = before & -int32_t(e < 0);
                    }
                }
            }
        }
    }
    for (int j = 0; j < N; ++j) coefs[j] = int16_t(c[j]);
}

// The loops for 1..kFixedOrderLoops coefficients, keeping the differences
// up to kKeptDifferences coefficients.
template <int kKeptDifferences, size_t... orders>
constexpr FixedOrderLoopTable MakeLoopTable(std::index_sequence<orders...>) {
    return FixedOrderLoopTable{{&UnpredictFixed<int(orders) + 1, (int(orders) + 1 <= kKeptDifferences)>...}};
}

}  // namespace fixed_order
