// The decoder's integer arithmetic as the format defines it: 32-bit two's
// complement with wrap-around and arithmetic right shifts, written with
// unsigned operations so the generator itself has no undefined behaviour.
#pragma once

#include <cstdint>

namespace gen {

inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t Mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

// Low `width` bits, sign-extended from bit width - 1; width 1..32.
inline int32_t Reduce(int32_t v, uint32_t width) {
    if (width >= 32) return v;
    return int32_t(uint32_t(v) << (32 - width)) >> (32 - width);
}

inline bool FitsSigned(int64_t v, uint32_t width) {
    const int64_t half = int64_t{1} << (width - 1);
    return v >= -half && v < half;
}

// A signed residual as the residual coder stores it: 2v for v >= 0,
// -2v - 1 below.
inline uint32_t Fold(int32_t v) { return v >= 0 ? uint32_t(v) * 2 : (uint32_t(-(int64_t(v) + 1)) * 2) + 1; }

// The unmix term (mixWeight x v) >> mixShift on the low 32 bits of the
// product; shifts of 32 or more leave only its sign.
inline int32_t MixTerm(int32_t weight, int32_t v, uint32_t shift) {
    const int32_t product = Mul(weight, v);
    if (shift >= 32) return product < 0 ? -1 : 0;
    return product >> shift;
}

}  // namespace gen
