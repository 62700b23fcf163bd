// The 16-bit output of a channel pair for x86-64 with AVX2 (see
// X86Kernels.h).
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "alac/SampleOutput.h"
#include "alac/x86/X86Kernels.h"

namespace {

constexpr uint32_t kLanes = 8;

// Eight sample frames unmixed in 32-bit lanes, as WriteChannelPair unmixes
// them, and each frame's two samples as one 32-bit word: the low 16 bits of
// l below those of r, which is the pair's two int16_t in memory order.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i UnmixedFrames(const int32_t* u, const int32_t* v,
                                                                         __m256i weight, __m128i shift,
                                                                         bool mixed) {
    const __m256i uu = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
    const __m256i vv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
    __m256i l = uu;
    __m256i r = vv;
    if (mixed) {
        // the arithmetic shift by a count of 32 or more fills with the sign,
        // as a mixShift of 32 or more does
        const __m256i product = _mm256_sra_epi32(_mm256_mullo_epi32(weight, vv), shift);
        l = _mm256_sub_epi32(_mm256_add_epi32(uu, vv), product);
        r = _mm256_sub_epi32(l, vv);
    }
    return _mm256_blend_epi16(l, _mm256_slli_epi32(r, 16), 0xAA);
}

template <bool kMixed, bool kStereo>
[[gnu::target("avx2")]] void WritePairLanes(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u,
                                            const int32_t* v, uint32_t mixShift, int32_t mixWeight) {
    const __m256i weight = _mm256_set1_epi32(mixWeight);
    const __m128i shift = _mm_cvtsi32_si128(int32_t(mixShift < 32 ? mixShift : 32));
    uint32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const __m256i frames = UnmixedFrames(u + i, v + i, weight, shift, kMixed);
        if constexpr (kStereo) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t{i} * 2), frames);
        } else {
            // Wider outputs: each frame's two samples are one 4-byte copy,
            // which leaves the other channels alone and needs no alignment.
            alignas(32) uint32_t words[kLanes];
            _mm256_store_si256(reinterpret_cast<__m256i*>(words), frames);
            for (uint32_t k = 0; k < kLanes; ++k) {
                std::memcpy(out + size_t{i + k} * stride, &words[k], sizeof words[k]);
            }
        }
    }
    if (i < count) {
        WritePairInt16Portable(out + size_t{i} * stride, stride, count - i, u + i, v + i, mixShift,
                               mixWeight);
    }
}

}  // namespace

void WritePairInt16Avx2(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u, const int32_t* v,
                        uint32_t mixShift, int32_t mixWeight) {
    const bool mixed = mixWeight != 0;
    if (stride == 2) {
        if (mixed) WritePairLanes<true, true>(out, stride, count, u, v, mixShift, mixWeight);
        else WritePairLanes<false, true>(out, stride, count, u, v, mixShift, mixWeight);
    } else {
        if (mixed) WritePairLanes<true, false>(out, stride, count, u, v, mixShift, mixWeight);
        else WritePairLanes<false, false>(out, stride, count, u, v, mixShift, mixWeight);
    }
}
