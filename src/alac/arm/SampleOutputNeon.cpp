// A channel pair unmixed and narrowed to 16-bit stereo output in NEON lanes
// (see NeonKernels.h).
#include <cstddef>
#include <cstdint>

#include "alac/SampleOutput.h"
#include "alac/arm/NeonKernels.h"

#pragma GCC push_options
#pragma GCC target("fpu=neon")
#include <arm_neon.h>

namespace {

// Eight sample frames at a time: u and v in two quads each, the unmixed l
// and r narrowed to their low 16 bits and stored interleaved. Additions,
// subtractions and the product wrap at 32 bits as the scalar loop's do, and
// a shift by a negative count is the arithmetic right shift.
void UnmixEightAtATime(int16_t* out, uint32_t frames, const int32_t* u, const int32_t* v,
                       uint32_t mixShift, int32_t mixWeight) {
    const int32x4_t weight = vdupq_n_s32(mixWeight);
    const int32x4_t down = vdupq_n_s32(-int32_t(mixShift));
    for (uint32_t i = 0; i < frames; i += 8) {
        const int32x4_t u0 = vld1q_s32(u + i);
        const int32x4_t u1 = vld1q_s32(u + i + 4);
        const int32x4_t v0 = vld1q_s32(v + i);
        const int32x4_t v1 = vld1q_s32(v + i + 4);
        const int32x4_t l0 = vsubq_s32(vaddq_s32(u0, v0), vshlq_s32(vmulq_s32(weight, v0), down));
        const int32x4_t l1 = vsubq_s32(vaddq_s32(u1, v1), vshlq_s32(vmulq_s32(weight, v1), down));
        int16x8x2_t lr;
        lr.val[0] = vcombine_s16(vmovn_s32(l0), vmovn_s32(l1));
        lr.val[1] = vcombine_s16(vmovn_s32(vsubq_s32(l0, v0)), vmovn_s32(vsubq_s32(l1, v1)));
        vst2q_s16(out + 2 * i, lr);
    }
}

void CopyEightAtATime(int16_t* out, uint32_t frames, const int32_t* u, const int32_t* v) {
    for (uint32_t i = 0; i < frames; i += 8) {
        int16x8x2_t lr;
        lr.val[0] = vcombine_s16(vmovn_s32(vld1q_s32(u + i)), vmovn_s32(vld1q_s32(u + i + 4)));
        lr.val[1] = vcombine_s16(vmovn_s32(vld1q_s32(v + i)), vmovn_s32(vld1q_s32(v + i + 4)));
        vst2q_s16(out + 2 * i, lr);
    }
}

}  // namespace

// The frames the lanes leave, and outputs of more than two channels, go to
// the portable loop (built without NEON, in SampleOutput.cpp).
void WritePairInt16Neon(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u,
                        const int32_t* v, uint32_t mixShift, int32_t mixWeight) {
    const uint32_t done = stride == 2 ? count & ~7u : 0;
    if (mixWeight == 0) {
        CopyEightAtATime(out, done, u, v);
    } else {
        // A mixShift of 32 or more leaves the product's sign, as 31 does.
        UnmixEightAtATime(out, done, u, v, mixShift < 32 ? mixShift : 31, mixWeight);
    }
    if (done < count) {
        WritePairInt16Portable(out + size_t{done} * stride, stride, count - done, u + done,
                               v + done, mixShift, mixWeight);
    }
}

#pragma GCC pop_options
