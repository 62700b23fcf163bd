#include "alac/PredictorFastPaths.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

inline int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

// |d| on 32 bits with wrap-around, which is sign(d) * d (INT_MIN stays
// INT_MIN) without a multiply.
inline uint32_t WrappedAbs(int32_t d) {
    // cppcheck-suppress shiftTooManyBitsSigned ; C++20 defines it: the sign bit fills the word
    const uint32_t s = uint32_t(d >> 31);
    return (uint32_t(d) ^ s) - s;
}

// Up to this many coefficients the differences top - x stay in registers
// from the sum to the update walk; with more they would spill, and reading
// the window again is cheaper. 32-bit ARM has 13 general registers: at 5
// and 6 coefficients reading again saves about 9 instructions a sample; at
// 4 it saves as many but the walk's exits then mispredict three times as
// often (0.04 to 0.13 a sample), so 4 keeps them.
#if defined(__arm__)
constexpr int kKeptDifferences = 4;
#else
constexpr int kKeptDifferences = 6;
#endif

// From this many coefficients on, the update walk tests its exit once per
// three steps instead of two.
constexpr int kThreeStepGroups = 6;

// Coefficients live in c (16-bit values held in 32-bit locals) for the whole
// block. window[0] is the sample before the window, window[1..N] the window
// from oldest to newest, so c[N - w] goes with window[w], and d[w] is
// top - window[w].
template <int N>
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
            if constexpr (N <= kKeptDifferences) return d[w];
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

template <size_t... orders>
constexpr FixedOrderLoopTable MakeLoopTable(std::index_sequence<orders...>) {
    return FixedOrderLoopTable{{&UnpredictFixed<int(orders) + 1>...}};
}

}  // namespace

// Every count a frame can carry gets its own loop: real encoders use many of
// them (4 and 8 are the most common, but 5, 6, 16 and more occur).
constexpr FixedOrderLoopTable kPortableFixedOrderLoops =
    MakeLoopTable(std::make_index_sequence<kFixedOrderLoops>());
