// A configured decoder and one-call frame decoding for the frame tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "alac/AlacDecoder.h"

struct ConfigFields {
    uint32_t samplesPerFrame = 16;
    uint8_t compatVersion = 0;
    uint8_t bitDepth = 16;
    uint8_t historyMult = 40;
    uint8_t initialHistory = 200;  // at least 128: escaped residuals need no zero runs
    uint8_t kLimit = 14;
    uint8_t channelCount = 2;
    uint32_t sampleRate = 44100;
};

// The 24-byte record as stored (big-endian).
std::vector<uint8_t> ConfigRecord(const ConfigFields& fields);

struct DecoderDeleter {
    void operator()(AlacDecoder* decoder) const { AlacDecoderDestroy(decoder); }
};
using DecoderPtr = std::unique_ptr<AlacDecoder, DecoderDeleter>;

// A decoder configured from fields; fails the calling test when refused.
DecoderPtr MakeDecoder(const ConfigFields& fields);

// Output samples start out as this, so untouched channels show.
constexpr int16_t kUntouched16 = 0x5A5A;
constexpr float kUntouchedFloat = 1234.5f;

struct DecodedFrame {
    int32_t status = 0;
    uint32_t sampleCount = 0;
    std::vector<int16_t> pcm16;  // samplesPerFrame * channelCount, interleaved
    std::vector<float> pcmFloat;
};

// Decodes packet as one frame in a buffer with kPacketPadding zero bytes
// after it, into an output buffer of exactly one frame.
// positions: DecodeFrame's output positions of the decoded channels, or
// null for decoded order.
DecodedFrame DecodePacket(AlacDecoder& decoder, const std::vector<uint8_t>& packet, bool floatOutput,
                          const uint8_t* positions = nullptr);
