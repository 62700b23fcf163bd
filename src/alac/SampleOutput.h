// Writes decoded channels into interleaved 16-bit or float PCM.
#pragma once

#include <cstdint>

// Writes count sample frames of one channel at channel position `position`
// of an output with channelCount interleaved channels. lowBits (or null)
// holds one value per sample frame, merged as (sample << shift) | low.
void WriteSingleChannel(void* output, bool floatOutput, uint32_t position, uint32_t channelCount,
                        uint32_t count, uint32_t bitDepth, const int32_t* samples, const uint16_t* lowBits,
                        uint32_t shift);

// Writes a channel pair at positions `position` and `position` + 1, undoing
// the inter-channel mix. lowBits (or null) holds two values per sample
// frame: entry 2i for the first channel, 2i + 1 for the second.
void WriteChannelPair(void* output, bool floatOutput, uint32_t position, uint32_t channelCount,
                      uint32_t count, uint32_t bitDepth, const int32_t* u, const int32_t* v,
                      uint32_t mixShift, int32_t mixWeight, const uint16_t* lowBits, uint32_t shift);

// The portable PairToInt16 kernel (Kernels.h), which WriteChannelPair
// leaves 16-bit output of 16-bit depth without low bits to.
void WritePairInt16Portable(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u, const int32_t* v,
                            uint32_t mixShift, int32_t mixWeight);

// The portable SingleToInt16 kernel (Kernels.h), which WriteSingleChannel
// leaves 16-bit output of 16-bit depth without low bits to.
void WriteSingleInt16Portable(int16_t* out, uint32_t stride, uint32_t count, const int32_t* samples);

// Whether low bits carried apart with this shift can change the output.
// They cannot for 16-bit output when the conversion drops at least as many
// bits as they fill (24-bit samples with one byte apart): writing the samples
// as of depth bitDepth - shift without them then gives the same output.
inline bool LowBitsReachOutput(bool floatOutput, uint32_t bitDepth, uint32_t shift) {
    return floatOutput || bitDepth < 16 + shift;
}

// The values WriteChannelPair converts, made in place: l in u, r in v,
// unmixed and with the low bits merged as it does.
void UnmixPairInPlace(int32_t* u, int32_t* v, uint32_t count, uint32_t mixShift, int32_t mixWeight,
                      const uint16_t* lowBits, uint32_t shift);

// Zero-fills channel position for count sample frames.
void ZeroChannel(void* output, bool floatOutput, uint32_t position, uint32_t channelCount, uint32_t count);

// Zero-fills channels [first, channelCount) for count sample frames.
void ZeroChannels(void* output, bool floatOutput, uint32_t first, uint32_t channelCount, uint32_t count);
