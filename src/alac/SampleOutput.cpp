#include "alac/SampleOutput.h"

#include <cstddef>
#include <cstdint>

#include "alac/Kernels.h"

// Every combination of element kind, unmixing, carried low bits and output
// format is its own loop, instantiated from the templates below, so the
// per-sample work has no branch. The output handles bitDepth 1..32 and a
// low-bits shift of 0, 8 or 16; the frame decoder refuses other depths
// before it calls here.
//
// Arithmetic that may wrap is done on uint32_t and turned back into
// int32_t; right shifts of int32_t are arithmetic.

namespace {

// 16-bit output from a depth of 16..32: the top 16 of bitDepth bits.
struct Int16FromWide {
    using Sample = int16_t;
    uint32_t dropBits;
    Sample operator()(int32_t x) const { return int16_t(uint16_t(uint32_t(x >> dropBits))); }
};

// 16-bit output from a depth of exactly 16, the most common one: no shift.
struct Int16Exact {
    using Sample = int16_t;
    Sample operator()(int32_t x) const { return int16_t(uint16_t(uint32_t(x))); }
};

// 16-bit output from a depth of 1..15: scaled up to the full 16-bit range,
// the same scale the float output applies.
struct Int16FromNarrow {
    using Sample = int16_t;
    uint32_t addBits;
    Sample operator()(int32_t x) const { return int16_t(uint16_t(uint32_t(x) << addBits)); }
};

struct FloatScaled {
    using Sample = float;
    float scale;
    Sample operator()(int32_t x) const { return float(x) * scale; }
};

// shift 0 means no low bits are carried.
template <uint32_t kShift>
int32_t MergeLowBits(int32_t value, const uint16_t* lowBits, uint32_t index) {
    if constexpr (kShift == 0) {
        return value;
    } else {
        return int32_t((uint32_t(value) << kShift) | lowBits[index]);
    }
}

// A mixShift of 32 or more leaves the product's sign (0 or -1), which is
// exactly what an arithmetic shift by 31 gives.
uint32_t EffectiveMixShift(uint32_t mixShift) { return mixShift < 32 ? mixShift : 31; }

template <uint32_t kShift, typename Convert>
void SingleLoop(typename Convert::Sample* out, uint32_t stride, uint32_t count, const int32_t* samples,
                const uint16_t* lowBits, Convert convert) {
    for (uint32_t i = 0; i < count; ++i) {
        out[size_t{i} * stride] = convert(MergeLowBits<kShift>(samples[i], lowBits, i));
    }
}

template <uint32_t kShift, typename Convert>
void PairLoop(typename Convert::Sample* out, uint32_t stride, uint32_t count, const int32_t* u,
              const int32_t* v, const uint16_t* lowBits, Convert convert) {
    for (uint32_t i = 0; i < count; ++i) {
        auto* frame = out + size_t{i} * stride;
        frame[0] = convert(MergeLowBits<kShift>(u[i], lowBits, 2 * i));
        frame[1] = convert(MergeLowBits<kShift>(v[i], lowBits, 2 * i + 1));
    }
}

template <uint32_t kShift, typename Convert>
void UnmixLoop(typename Convert::Sample* out, uint32_t stride, uint32_t count, const int32_t* u,
               const int32_t* v, uint32_t mixShift, int32_t mixWeight, const uint16_t* lowBits,
               Convert convert) {
    const uint32_t shift = EffectiveMixShift(mixShift);
    const uint32_t weight = uint32_t(mixWeight);
    for (uint32_t i = 0; i < count; ++i) {
        auto* frame = out + size_t{i} * stride;
        const uint32_t uu = uint32_t(u[i]);
        const uint32_t vv = uint32_t(v[i]);
        const int32_t product = int32_t(weight * vv);
        const uint32_t l = uu + vv - uint32_t(product >> shift);
        const uint32_t r = l - vv;
        frame[0] = convert(MergeLowBits<kShift>(int32_t(l), lowBits, 2 * i));
        frame[1] = convert(MergeLowBits<kShift>(int32_t(r), lowBits, 2 * i + 1));
    }
}

template <typename Convert>
void WriteSingleAs(typename Convert::Sample* out, uint32_t stride, uint32_t count, const int32_t* samples,
                   const uint16_t* lowBits, uint32_t shift, Convert convert) {
    if (lowBits == nullptr || shift == 0) {
        SingleLoop<0>(out, stride, count, samples, lowBits, convert);
    } else if (shift == 8) {
        SingleLoop<8>(out, stride, count, samples, lowBits, convert);
    } else {
        SingleLoop<16>(out, stride, count, samples, lowBits, convert);
    }
}

template <typename Convert>
void WritePairAs(typename Convert::Sample* out, uint32_t stride, uint32_t count, const int32_t* u,
                 const int32_t* v, uint32_t mixShift, int32_t mixWeight, const uint16_t* lowBits,
                 uint32_t shift, Convert convert) {
    const bool merge = lowBits != nullptr && shift != 0;
    if (mixWeight == 0) {
        if (!merge) {
            PairLoop<0>(out, stride, count, u, v, lowBits, convert);
        } else if (shift == 8) {
            PairLoop<8>(out, stride, count, u, v, lowBits, convert);
        } else {
            PairLoop<16>(out, stride, count, u, v, lowBits, convert);
        }
    } else if (!merge) {
        UnmixLoop<0>(out, stride, count, u, v, mixShift, mixWeight, lowBits, convert);
    } else if (shift == 8) {
        UnmixLoop<8>(out, stride, count, u, v, mixShift, mixWeight, lowBits, convert);
    } else {
        UnmixLoop<16>(out, stride, count, u, v, mixShift, mixWeight, lowBits, convert);
    }
}

FloatScaled FloatConversion(uint32_t bitDepth) {
    return FloatScaled{1.0f / float(uint32_t{1} << (bitDepth - 1))};
}

// Picks the output format's conversion once and runs write(out, convert).
template <typename Write>
void WithConversion(void* output, bool floatOutput, uint32_t position, uint32_t bitDepth, Write write) {
    if (floatOutput) {
        write(static_cast<float*>(output) + position, FloatConversion(bitDepth));
    } else if (bitDepth == 16) {
        write(static_cast<int16_t*>(output) + position, Int16Exact{});
    } else if (bitDepth > 16) {
        write(static_cast<int16_t*>(output) + position, Int16FromWide{bitDepth - 16});
    } else {
        write(static_cast<int16_t*>(output) + position, Int16FromNarrow{16 - bitDepth});
    }
}

}  // namespace

void WriteSingleChannel(void* output, bool floatOutput, uint32_t position, uint32_t channelCount,
                        uint32_t count, uint32_t bitDepth, const int32_t* samples, const uint16_t* lowBits,
                        uint32_t shift) {
    if (count == 0) return;
    // The centre and bass channels of 16-bit surround music come here.
    if (!floatOutput && bitDepth == 16 && (lowBits == nullptr || shift == 0)) {
        Kernels().singleToInt16(static_cast<int16_t*>(output) + position, channelCount, count, samples);
        return;
    }
    WithConversion(output, floatOutput, position, bitDepth, [&](auto* out, auto convert) {
        WriteSingleAs(out, channelCount, count, samples, lowBits, shift, convert);
    });
}

void WriteSingleInt16Portable(int16_t* out, uint32_t stride, uint32_t count, const int32_t* samples) {
    SingleLoop<0>(out, stride, count, samples, nullptr, Int16Exact{});
}

void WritePairInt16Portable(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u, const int32_t* v,
                            uint32_t mixShift, int32_t mixWeight) {
    if (mixWeight == 0) {
        PairLoop<0>(out, stride, count, u, v, nullptr, Int16Exact{});
    } else {
        UnmixLoop<0>(out, stride, count, u, v, mixShift, mixWeight, nullptr, Int16Exact{});
    }
}

void WriteChannelPair(void* output, bool floatOutput, uint32_t position, uint32_t channelCount,
                      uint32_t count, uint32_t bitDepth, const int32_t* u, const int32_t* v,
                      uint32_t mixShift, int32_t mixWeight, const uint16_t* lowBits, uint32_t shift) {
    if (count == 0) return;
    // Stereo music of 16 bits, and of 24 bits whose low byte the 16-bit
    // output drops, comes here: the one case a kernel may do faster.
    if (!floatOutput && bitDepth == 16 && (lowBits == nullptr || shift == 0)) {
        Kernels().pairToInt16(static_cast<int16_t*>(output) + position, channelCount, count, u, v, mixShift,
                              mixWeight);
        return;
    }
    WithConversion(output, floatOutput, position, bitDepth, [&](auto* out, auto convert) {
        WritePairAs(out, channelCount, count, u, v, mixShift, mixWeight, lowBits, shift, convert);
    });
}

void UnmixPairInPlace(int32_t* u, int32_t* v, uint32_t count, uint32_t mixShift, int32_t mixWeight,
                      const uint16_t* lowBits, uint32_t shift) {
    const bool merge = lowBits != nullptr && shift != 0;
    const uint32_t mix = EffectiveMixShift(mixShift);
    const uint32_t weight = uint32_t(mixWeight);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t l = uint32_t(u[i]);
        uint32_t r = uint32_t(v[i]);
        if (mixWeight != 0) {
            const uint32_t vv = r;
            l = l + vv - uint32_t(int32_t(weight * vv) >> mix);
            r = l - vv;
        }
        if (merge) {
            l = (l << shift) | lowBits[2 * size_t{i}];
            r = (r << shift) | lowBits[2 * size_t{i} + 1];
        }
        u[i] = int32_t(l);
        v[i] = int32_t(r);
    }
}

void ZeroChannel(void* output, bool floatOutput, uint32_t position, uint32_t channelCount, uint32_t count) {
    if (position >= channelCount) return;
    if (floatOutput) {
        float* out = static_cast<float*>(output) + position;
        for (uint32_t i = 0; i < count; ++i) out[size_t{i} * channelCount] = 0.0f;
    } else {
        int16_t* out = static_cast<int16_t*>(output) + position;
        for (uint32_t i = 0; i < count; ++i) out[size_t{i} * channelCount] = 0;
    }
}

void ZeroChannels(void* output, bool floatOutput, uint32_t first, uint32_t channelCount, uint32_t count) {
    if (first >= channelCount) return;
    if (floatOutput) {
        float* out = static_cast<float*>(output);
        for (uint32_t i = 0; i < count; ++i) {
            float* frame = out + size_t{i} * channelCount;
            for (uint32_t c = first; c < channelCount; ++c) frame[c] = 0.0f;
        }
    } else {
        int16_t* out = static_cast<int16_t*>(output);
        for (uint32_t i = 0; i < count; ++i) {
            int16_t* frame = out + size_t{i} * channelCount;
            for (uint32_t c = first; c < channelCount; ++c) frame[c] = 0;
        }
    }
}
