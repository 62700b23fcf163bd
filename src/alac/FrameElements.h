// The element handlers of DecodeFrame and the frame state they share.
#pragma once

#include <cstdint>

#include "alac/AlacDecoder.h"
#include "alac/BitReader.h"

struct FrameState {
    AlacDecoder& decoder;
    BitReader& reader;
    void* output;
    bool floatOutput;
    uint32_t sampleCount;   // the frame's sample count; only ever shrinks
    uint32_t channelIndex;  // output channels filled so far
    bool complete;
    const uint8_t* positionOf;  // output position of each decoded channel; null: the same
};

// Where decoded channel `channel` is written.
inline uint32_t OutputPosition(const FrameState& frame, uint32_t channel) {
    return frame.positionOf == nullptr ? channel : frame.positionOf[channel];
}

// What follows the element type of a single channel or channel pair element.
struct ChannelHeader {
    uint32_t shiftBytes;  // 0..2
    bool uncompressed;
};

// Each returns kAlacOk or kAlacBadData and leaves the reader after the
// element. A handler that completes the frame sets frame.complete.
int32_t DecodeChannelElement(FrameState& frame, bool pair);
int32_t DecodeUncompressedBody(FrameState& frame, const ChannelHeader& header, bool pair);
int32_t DecodeCompressedBody(FrameState& frame, const ChannelHeader& header, bool pair);

// At least `bits` unread bits before the packet's end.
inline bool HasBits(const BitReader& reader, uint64_t bits) {
    return BitsRemaining(reader) >= bits;
}
