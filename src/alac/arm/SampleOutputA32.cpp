// A channel pair unmixed, and a single channel, written as 16-bit output on
// every 32-bit ARM core (the level kA32, see ArmKernels.h): two sample
// frames an iteration, one A32 asm statement each; a pair's frame is one
// 32-bit store.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "alac/arm/ArmKernels.h"

#if !defined(__arm__) || defined(__thumb__)
#error "SampleOutputA32.cpp is A32 code: build it with -marm"
#endif
#if defined(__ARMEB__)
#error "SampleOutputA32.cpp stores a frame's two samples as one little-endian word"
#endif

namespace {

// One frame the plain way, for the frame an odd count leaves: l and r
// wrap at 32 bits as the portable loop's do, and l's low 16 bits go first.
void StoreFrame(int16_t* frame, uint32_t u, uint32_t v, uint32_t weight, uint32_t shift) {
    uint32_t l = u;
    uint32_t r = v;
    if (weight != 0) {
        l = u + v - uint32_t(int32_t(weight * v) >> shift);
        r = l - v;
    }
    const uint32_t word = (l & 0xFFFFu) | (r << 16);
    std::memcpy(frame, &word, sizeof word);
}

}  // namespace

// The loads are `ldrd` pairs (u[i], u[i + 1]), which need only the 4-byte
// alignment every int32_t has; the stores are word stores at any 2-byte
// boundary, which ARMv7 makes to normal memory. The `pkhbt` keeps l's low
// half and puts r's low half above it: the two output samples in memory
// order. Each of the two frames' steps is interleaved with the other's, so
// that an in-order core has the other frame's work to issue while a product
// is on its way.
void WritePairInt16A32(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u, const int32_t* v,
                       uint32_t mixShift, int32_t mixWeight) {
    const uint32_t weight = uint32_t(mixWeight);
    // A mixShift of 32 or more leaves the product's sign, as a shift by 31.
    const uint32_t shift = mixShift < 32 ? mixShift : 31;
    const uint32_t pairs = count / 2;
    if (pairs != 0) {
        const int32_t* const end = u + 2 * size_t{pairs};
        const uint32_t strideBytes = stride * sizeof(int16_t);
        register uint32_t u0 asm("r4");
        register uint32_t u1 asm("r5");
        register uint32_t v0 asm("r6");
        register uint32_t v1 asm("r7");
        uint32_t t0;
        uint32_t t1;
        if (weight != 0) {
            asm volatile(
                "1:\n\t"
                "ldrd   %[u0], %[u1], [%[u]], #8\n\t"
                "ldrd   %[v0], %[v1], [%[v]], #8\n\t"
                "mul    %[t0], %[w], %[v0]\n\t"
                "mul    %[t1], %[w], %[v1]\n\t"
                "add    %[u0], %[u0], %[v0]\n\t"
                "add    %[u1], %[u1], %[v1]\n\t"
                "sub    %[u0], %[u0], %[t0], asr %[s]\n\t"
                "sub    %[u1], %[u1], %[t1], asr %[s]\n\t"
                "sub    %[t0], %[u0], %[v0]\n\t"
                "sub    %[t1], %[u1], %[v1]\n\t"
                "pkhbt  %[u0], %[u0], %[t0], lsl #16\n\t"
                "pkhbt  %[u1], %[u1], %[t1], lsl #16\n\t"
                "cmp    %[u], %[end]\n\t"
                "str    %[u0], [%[out]], %[stride]\n\t"
                "str    %[u1], [%[out]], %[stride]\n\t"
                "blo    1b"
                : [u0] "=&r"(u0), [u1] "=&r"(u1), [v0] "=&r"(v0), [v1] "=&r"(v1), [t0] "=&r"(t0),
                  [t1] "=&r"(t1), [u] "+r"(u), [v] "+r"(v), [out] "+r"(out)
                : [end] "r"(end), [w] "r"(weight), [s] "r"(shift), [stride] "r"(strideBytes)
                : "cc", "memory");
        } else {
            asm volatile(
                "1:\n\t"
                "ldrd   %[u0], %[u1], [%[u]], #8\n\t"
                "ldrd   %[v0], %[v1], [%[v]], #8\n\t"
                "pkhbt  %[u0], %[u0], %[v0], lsl #16\n\t"
                "pkhbt  %[u1], %[u1], %[v1], lsl #16\n\t"
                "cmp    %[u], %[end]\n\t"
                "str    %[u0], [%[out]], %[stride]\n\t"
                "str    %[u1], [%[out]], %[stride]\n\t"
                "blo    1b"
                : [u0] "=&r"(u0), [u1] "=&r"(u1), [v0] "=&r"(v0), [v1] "=&r"(v1), [u] "+r"(u), [v] "+r"(v),
                  [out] "+r"(out)
                : [end] "r"(end), [stride] "r"(strideBytes)
                : "cc", "memory");
        }
    }
    if (count % 2 != 0) StoreFrame(out, uint32_t(*u), uint32_t(*v), weight, shift);
}

// Two samples an iteration from one `ldrd`, each stored as its low 16 bits.
void WriteSingleInt16A32(int16_t* out, uint32_t stride, uint32_t count, const int32_t* samples) {
    const uint32_t pairs = count / 2;
    if (pairs != 0) {
        const int32_t* const end = samples + 2 * size_t{pairs};
        const uint32_t strideBytes = stride * sizeof(int16_t);
        register uint32_t s0 asm("r4");
        register uint32_t s1 asm("r5");
        asm volatile(
            "1:\n\t"
            "ldrd   %[s0], %[s1], [%[in]], #8\n\t"
            "cmp    %[in], %[end]\n\t"
            "strh   %[s0], [%[out]], %[stride]\n\t"
            "strh   %[s1], [%[out]], %[stride]\n\t"
            "blo    1b"
            : [s0] "=&r"(s0), [s1] "=&r"(s1), [in] "+r"(samples), [out] "+r"(out)
            : [end] "r"(end), [stride] "r"(strideBytes)
            : "cc", "memory");
    }
    if (count % 2 != 0) *out = int16_t(uint16_t(uint32_t(*samples)));
}
