#include "alac/PredictorFastPaths.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

inline int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

// One step of the update walk for a positive e: the coefficient moves against
// the sign of top - x, and e loses w * ((sign * delta) >> quantShift). True
// while the walk goes on.
inline bool StepDown(int32_t& coef, uint32_t top, uint32_t x, uint32_t w, int32_t quantShift,
                     int32_t& e) {
    int32_t delta = int32_t(top - x);
    int32_t sigma = Sign(delta);
    coef = int16_t(coef - sigma);
    uint32_t taken = uint32_t(int32_t(uint32_t(sigma) * uint32_t(delta)) >> quantShift);
    e = int32_t(uint32_t(e) - w * taken);
    return e > 0;
}

// The mirror step for a negative e.
inline bool StepUp(int32_t& coef, uint32_t top, uint32_t x, uint32_t w, int32_t quantShift,
                   int32_t& e) {
    int32_t delta = int32_t(top - x);
    int32_t sigma = Sign(delta);
    coef = int16_t(coef + sigma);
    uint32_t taken = uint32_t(int32_t((0u - uint32_t(sigma)) * uint32_t(delta)) >> quantShift);
    e = int32_t(uint32_t(e) - w * taken);
    return e < 0;
}

// Coefficients live in c (16-bit values held in 32-bit locals) for the whole
// block. x[0] is the sample before the window, x[1..N] the window from oldest
// to newest, so c[N - w] goes with x[w].
template <int N>
void UnpredictFixed(const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs,
                    int32_t chanBits, int32_t quantShift) {
    // Up to 8 coefficients the window stays in locals, so that a new sample
    // reaches the next sum without a round trip through memory (that trip is
    // most of the time per sample when the walk has nothing to do); larger
    // windows are read from output, as shifting them along would cost more.
    constexpr bool kWindowInLocals = N <= 8;
    // Reduction to chanBits as add, mask, subtract: it leaves the shift
    // register to quantShift alone (x86 shifts by a variable only through cl).
    const uint32_t signBit = 1u << (chanBits - 1);
    const uint32_t widthMask = (signBit << 1) - 1;
    const uint32_t half = quantShift == 0 ? 0 : 1u << (quantShift - 1);
    int32_t c[N];
#pragma GCC unroll 32
    for (int j = 0; j < N; ++j) c[j] = coefs[j];
    uint32_t x[N + 1];
    if constexpr (kWindowInLocals)
#pragma GCC unroll 32
        for (int w = 0; w <= N; ++w) x[w] = uint32_t(output[w]);
    for (int32_t i = N + 1; i < count; ++i) {
        if constexpr (!kWindowInLocals)
#pragma GCC unroll 32
            for (int w = 0; w <= N; ++w) x[w] = uint32_t(output[i - N - 1 + w]);
        const uint32_t top = x[0];
        // The newest sample's term last: it is the only one waiting on the
        // sample just computed.
        uint32_t sum = half;
#pragma GCC unroll 32
        for (int w = 1; w < N; ++w) sum += uint32_t(c[N - w]) * (x[w] - top);
        sum += uint32_t(c[0]) * (x[N] - top);
        int32_t e = residuals[i];
        // signBit is added ahead, off the path from the sum to the sample.
        const uint32_t offsetBase = top + uint32_t(e) + signBit;
        const uint32_t reduced =
            ((offsetBase + uint32_t(int32_t(sum) >> quantShift)) & widthMask) - signBit;
        output[i] = int32_t(reduced);
        if (e > 0) {
#pragma GCC unroll 32
            for (int w = 1; w <= N; ++w)
                if (!StepDown(c[N - w], top, x[w], uint32_t(w), quantShift, e)) break;
        } else if (e < 0) {
#pragma GCC unroll 32
            for (int w = 1; w <= N; ++w)
                if (!StepUp(c[N - w], top, x[w], uint32_t(w), quantShift, e)) break;
        }
        if constexpr (kWindowInLocals) {
#pragma GCC unroll 32
            for (int w = 0; w < N; ++w) x[w] = x[w + 1];
            x[N] = reduced;
        }
    }
    for (int j = 0; j < N; ++j) coefs[j] = int16_t(c[j]);
}

template <size_t... orders>
constexpr auto MakeLoopTable(std::index_sequence<orders...>) {
    return std::array<FixedOrderLoop, sizeof...(orders)>{&UnpredictFixed<int(orders) + 1>...};
}

// Every count a frame can carry gets its own loop: real encoders use many of
// them (4 and 8 are the most common, but 5, 6, 16 and more occur).
constexpr auto kLoops = MakeLoopTable(std::make_index_sequence<30>());

}  // namespace

FixedOrderLoop FixedOrderLoopFor(int32_t coefCount) { return kLoops[size_t(coefCount - 1)]; }
