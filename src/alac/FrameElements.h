// The element handlers of DecodeFrame and the frame state they share.
#pragma once

#include <cstdint>

#include "alac/AlacDecoder.h"
#include "alac/BitReader.h"

// A compressed single channel whose predictor waits for the next one of
// the frame, so that the two run side by side as a pair's channels do (5.1
// has two, the centre and the bass). Its residuals are in the decoder's
// predictor array, which holds nothing else until an element reads low bits
// that reach the output; it is written, after its predictor, at position.
struct HeldSingle {
    bool held;
    uint32_t count;
    uint32_t position;
    uint32_t bitDepth;  // as written: without low bits the output never sees
    int32_t chanBits;
    int32_t coefCount;
    int32_t quantShift;
    int16_t coefs[32];
};

struct FrameState {
    AlacDecoder& decoder;
    BitReader& reader;
    void* output;
    bool floatOutput;
    uint32_t sampleCount;   // the frame's sample count; only ever shrinks
    uint32_t channelIndex;  // output channels filled so far
    bool complete;
    const uint8_t* positions;  // output position of each decoded channel, or null: in order
    HeldSingle waiting;
};

// Makes and writes the held single channel, if there is one: before the
// frame completes, and before anything else uses the predictor array.
void FinishHeldSingle(FrameState& frame);

// The output position of decoded channel c.
inline uint32_t PositionOf(const FrameState& frame, uint32_t c) {
    return frame.positions == nullptr ? c : frame.positions[c];
}

// Channels channelIndex.. of the frame, which no element wrote, as silence.
void ZeroRemainingChannels(const FrameState& frame);

// Writes the pair of decoded channels channelIndex and channelIndex + 1 as
// WriteChannelPair does, at their output positions. u and v may be
// overwritten when the two positions are not adjacent.
void WritePairAtPositions(const FrameState& frame, uint32_t count, uint32_t bitDepth, int32_t* u, int32_t* v,
                          uint32_t mixShift, int32_t mixWeight, const uint16_t* lowBits, uint32_t shift);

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
inline bool HasBits(const BitReader& reader, uint64_t bits) { return BitsRemaining(reader) >= bits; }
