// A channel pair unmixed, and a single channel, narrowed to 16-bit output in
// NEON lanes (see NeonKernels.h).
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "alac/SampleOutput.h"
#include "alac/arm/NeonKernels.h"

#pragma GCC push_options
#pragma GCC target("fpu=neon")
#include <arm_neon.h>

namespace {

// Eight frames' l and r, narrowed to their low 16 bits. Additions,
// subtractions and the product wrap at 32 bits as the scalar loop's do, and
// a shift by a negative count is the arithmetic right shift. The scalar
// loop's l = u + v - p and r = l - v are made as r = u - p and l = r + v,
// the same values modulo 2^32 in one instruction less a register.
struct Unmix {
    int32x4_t weight;
    int32x4_t down;

    int16x8x2_t operator()(const int32_t* u, const int32_t* v) const {
        const int32x4_t u0 = vld1q_s32(u);
        const int32x4_t u1 = vld1q_s32(u + 4);
        const int32x4_t v0 = vld1q_s32(v);
        const int32x4_t v1 = vld1q_s32(v + 4);
        const int32x4_t r0 = vsubq_s32(u0, vshlq_s32(vmulq_s32(weight, v0), down));
        const int32x4_t r1 = vsubq_s32(u1, vshlq_s32(vmulq_s32(weight, v1), down));
        int16x8x2_t lr;
        lr.val[0] = vcombine_s16(vmovn_s32(vaddq_s32(r0, v0)), vmovn_s32(vaddq_s32(r1, v1)));
        lr.val[1] = vcombine_s16(vmovn_s32(r0), vmovn_s32(r1));
        return lr;
    }
};

struct Copy {
    int16x8x2_t operator()(const int32_t* u, const int32_t* v) const {
        int16x8x2_t lr;
        lr.val[0] = vcombine_s16(vmovn_s32(vld1q_s32(u)), vmovn_s32(vld1q_s32(u + 4)));
        lr.val[1] = vcombine_s16(vmovn_s32(vld1q_s32(v)), vmovn_s32(vld1q_s32(v + 4)));
        return lr;
    }
};

// Calls store(out + k * stride, lane k) for the eight lanes k, each lane as
// a compile-time constant (the lane stores need one); returns the pointer
// eight frames on.
template <typename StoreLane>
int16_t* EachOfEightFrames(int16_t* out, uint32_t stride, StoreLane store) {
    store(out, std::integral_constant<int, 0>{});
    store(out + stride, std::integral_constant<int, 1>{});
    store(out + 2 * stride, std::integral_constant<int, 2>{});
    store(out + 3 * stride, std::integral_constant<int, 3>{});
    out += 4 * stride;
    store(out, std::integral_constant<int, 4>{});
    store(out + stride, std::integral_constant<int, 5>{});
    store(out + 2 * stride, std::integral_constant<int, 6>{});
    store(out + 3 * stride, std::integral_constant<int, 7>{});
    return out + 4 * stride;
}

// Stereo output: the eight frames are contiguous, one interleaving store.
template <typename Pair>
void StereoEightAtATime(int16_t* out, uint32_t frames, const int32_t* u, const int32_t* v, Pair pair) {
    for (uint32_t i = 0; i < frames; i += 8) vst2q_s16(out + 2 * i, pair(u + i, v + i));
}

// Wider output (5.1's pairs): each frame's two samples go out as one
// two-element lane store, which touches those two samples only and needs
// just the 16-bit alignment the output has at any channel offset. The loop
// is asm, as GCC copies each narrowed half into the register pair the lane
// store names and computes the addresses apart (about 50 instructions for
// eight frames): here the halves are narrowed into d16-d19, where the
// stores take them, and each store steps the pointer on by the stride, 16
// instructions for eight frames (26 with the unmix). frames is a multiple
// of 8, not 0.
#define ZELKALAC_SPREAD_STORES                        \
    "vst2.16 {d16[0], d17[0]}, [%[out]], %[step]\n\t" \
    "vst2.16 {d16[1], d17[1]}, [%[out]], %[step]\n\t" \
    "vst2.16 {d16[2], d17[2]}, [%[out]], %[step]\n\t" \
    "vst2.16 {d16[3], d17[3]}, [%[out]], %[step]\n\t" \
    "vst2.16 {d18[0], d19[0]}, [%[out]], %[step]\n\t" \
    "vst2.16 {d18[1], d19[1]}, [%[out]], %[step]\n\t" \
    "vst2.16 {d18[2], d19[2]}, [%[out]], %[step]\n\t" \
    "vst2.16 {d18[3], d19[3]}, [%[out]], %[step]\n\t" \
    "subs %[n], %[n], #8\n\t"                         \
    "bne 1b"

void SpreadCopy(int16_t* out, uint32_t stride, uint32_t frames, const int32_t* u, const int32_t* v) {
    const uint32_t step = stride * 2;  // bytes from one frame to the next
    asm volatile(
        "1:\n\t"
        "vld1.32 {d0-d3}, [%[u]]!\n\t"
        "vld1.32 {d4-d7}, [%[v]]!\n\t"
        "vmovn.i32 d16, q0\n\t"
        "vmovn.i32 d17, q2\n\t"
        "vmovn.i32 d18, q1\n\t"
        "vmovn.i32 d19, q3\n\t" ZELKALAC_SPREAD_STORES
        : [u] "+r"(u), [v] "+r"(v), [out] "+r"(out), [n] "+r"(frames)
        : [step] "r"(step)
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", "cc", "memory");
}

// l and r as Unmix makes them: r = u - ((weight * v) >> shift), l = r + v.
void SpreadUnmix(int16_t* out, uint32_t stride, uint32_t frames, const int32_t* u, const int32_t* v,
                 int32x4_t weight, int32x4_t down) {
    const uint32_t step = stride * 2;
    asm volatile(
        "1:\n\t"
        "vld1.32 {d0-d3}, [%[u]]!\n\t"
        "vld1.32 {d4-d7}, [%[v]]!\n\t"
        "vmul.i32 q8, q2, %q[weight]\n\t"
        "vmul.i32 q9, q3, %q[weight]\n\t"
        "vshl.s32 q8, q8, %q[down]\n\t"
        "vshl.s32 q9, q9, %q[down]\n\t"
        "vsub.i32 q0, q0, q8\n\t"
        "vsub.i32 q1, q1, q9\n\t"
        "vadd.i32 q2, q2, q0\n\t"
        "vadd.i32 q3, q3, q1\n\t"
        "vmovn.i32 d16, q2\n\t"
        "vmovn.i32 d17, q0\n\t"
        "vmovn.i32 d18, q3\n\t"
        "vmovn.i32 d19, q1\n\t" ZELKALAC_SPREAD_STORES
        : [u] "+r"(u), [v] "+r"(v), [out] "+r"(out), [n] "+r"(frames)
        : [step] "r"(step), [weight] "w"(weight), [down] "w"(down)
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", "cc", "memory");
}

#undef ZELKALAC_SPREAD_STORES

}  // namespace

// The frames the lanes leave go to the portable loop (built without NEON, in
// SampleOutput.cpp).
void WritePairInt16Neon(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u, const int32_t* v,
                        uint32_t mixShift, int32_t mixWeight) {
    const uint32_t done = count & ~7u;
    // A mixShift of 32 or more leaves the product's sign, as 31 does.
    const int32_t down = -int32_t(mixShift < 32 ? mixShift : 31);
    if (stride == 2) {
        if (mixWeight == 0) {
            StereoEightAtATime(out, done, u, v, Copy{});
        } else {
            StereoEightAtATime(out, done, u, v, Unmix{vdupq_n_s32(mixWeight), vdupq_n_s32(down)});
        }
    } else if (done != 0) {
        if (mixWeight == 0) {
            SpreadCopy(out, stride, done, u, v);
        } else {
            SpreadUnmix(out, stride, done, u, v, vdupq_n_s32(mixWeight), vdupq_n_s32(down));
        }
    }
    if (done < count) {
        WritePairInt16Portable(out + size_t{done} * stride, stride, count - done, u + done, v + done,
                               mixShift, mixWeight);
    }
}

// Each sample goes out by a one-element lane store, which touches that
// sample only.
void WriteSingleInt16Neon(int16_t* out, uint32_t stride, uint32_t count, const int32_t* samples) {
    const uint32_t done = count & ~7u;
    int16_t* at = out;
    for (uint32_t i = 0; i < done; i += 8) {
        const int16x8_t s =
            vcombine_s16(vmovn_s32(vld1q_s32(samples + i)), vmovn_s32(vld1q_s32(samples + i + 4)));
        at = EachOfEightFrames(at, stride, [&](int16_t* sample, auto lane) {
            vst1q_lane_s16(sample, s, decltype(lane)::value);
        });
    }
    if (done < count) WriteSingleInt16Portable(at, stride, count - done, samples + done);
}

#pragma GCC pop_options
