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

// Wider output: each frame's two samples go out as one two-element lane
// store, which touches those two samples only and needs just the 16-bit
// alignment the output has at any channel offset.
template <typename Pair>
void SpreadEightAtATime(int16_t* out, uint32_t stride, uint32_t frames, const int32_t* u, const int32_t* v,
                        Pair pair) {
    for (uint32_t i = 0; i < frames; i += 8) {
        const int16x8x2_t lr = pair(u + i, v + i);
        out = EachOfEightFrames(
            out, stride, [&](int16_t* at, auto lane) { vst2q_lane_s16(at, lr, decltype(lane)::value); });
    }
}

template <typename Pair>
void EightAtATime(int16_t* out, uint32_t stride, uint32_t frames, const int32_t* u, const int32_t* v,
                  Pair pair) {
    if (stride == 2) {
        StereoEightAtATime(out, frames, u, v, pair);
    } else {
        SpreadEightAtATime(out, stride, frames, u, v, pair);
    }
}

}  // namespace

// The frames the lanes leave go to the portable loop (built without NEON, in
// SampleOutput.cpp).
void WritePairInt16Neon(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u, const int32_t* v,
                        uint32_t mixShift, int32_t mixWeight) {
    const uint32_t done = count & ~7u;
    if (mixWeight == 0) {
        EightAtATime(out, stride, done, u, v, Copy{});
    } else {
        // A mixShift of 32 or more leaves the product's sign, as 31 does.
        const int32_t down = -int32_t(mixShift < 32 ? mixShift : 31);
        EightAtATime(out, stride, done, u, v, Unmix{vdupq_n_s32(mixWeight), vdupq_n_s32(down)});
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
