#include "alac/FrameDecoder.h"

#include <cstdint>

#include "alac/FrameElements.h"
#include "alac/SampleOutput.h"

// Reading stays inside the packet's buffer whatever the packet says: the
// element type and the few header bits of a skipped element are read from a
// position inside the packet (the window stays within kPacketPadding), and
// every other field is read only after checking that the packet holds it.

namespace {

enum ElementType : uint32_t {
    kSingleChannel = 0,
    kChannelPair = 1,
    kUnsupportedA = 2,
    kLowFrequency = 3,
    kDataStream = 4,
    kUnsupportedB = 5,
    kFill = 6,
    kEnd = 7,
};

constexpr uint32_t kLongCountMark = 255;
constexpr uint32_t kLongFillMark = 15;

// Skipping a count that runs past the packet fails the frame; one that ends
// inside the packet's last byte would fail at the next element anyway.
int32_t SkipBytes(BitReader& reader, uint32_t count) {
    if (!HasBits(reader, uint64_t{count} * 8)) return kAlacBadData;
    SkipBits(reader, count * 8);
    return kAlacOk;
}

int32_t SkipDataStream(BitReader& reader) {
    ReadBits(reader, 4);  // element instance tag, unused
    const bool aligned = ReadBit(reader) != 0;
    uint32_t count = ReadBits(reader, 8);
    if (count == kLongCountMark) count += ReadBits(reader, 8);
    if (aligned) AlignToByte(reader);
    return SkipBytes(reader, count);
}

int32_t SkipFill(BitReader& reader) {
    uint32_t count = ReadBits(reader, 4);
    if (count == kLongFillMark) count = kLongFillMark + ReadBits(reader, 8) - 1;
    return SkipBytes(reader, count);
}

// Channels no element carried are delivered as silence rather than as
// whatever the output buffer held before.
void EndFrame(FrameState& frame) {
    AlignToByte(frame.reader);
    ZeroRemainingChannels(frame);
    frame.complete = true;
}

int32_t DecodeElement(FrameState& frame, uint32_t elementType) {
    switch (elementType) {
        case kSingleChannel:
        case kLowFrequency: return DecodeChannelElement(frame, false);
        case kChannelPair: return DecodeChannelElement(frame, true);
        case kDataStream: return SkipDataStream(frame.reader);
        case kFill: return SkipFill(frame.reader);
        case kEnd: EndFrame(frame); return kAlacOk;
        case kUnsupportedA:
        case kUnsupportedB:
        default: return kAlacBadData;
    }
}

// The depths the output stage converts; others would shift by negative or
// too large amounts.
bool IsSupportedBitDepth(uint32_t bitDepth) { return bitDepth >= 1 && bitDepth <= 32; }

bool IsConfigured(const AlacDecoder& decoder) {
    return decoder.mixU != nullptr && decoder.mixV != nullptr && decoder.predictor != nullptr &&
           decoder.shiftBuffer != nullptr && decoder.config.channelCount != 0;
}

}  // namespace

void ZeroRemainingChannels(const FrameState& frame) {
    const uint32_t channelCount = frame.decoder.config.channelCount;
    if (frame.positions == nullptr) {
        ZeroChannels(frame.output, frame.floatOutput, frame.channelIndex, channelCount, frame.sampleCount);
        return;
    }
    for (uint32_t c = frame.channelIndex; c < channelCount; ++c) {
        ZeroChannel(frame.output, frame.floatOutput, frame.positions[c], channelCount, frame.sampleCount);
    }
}

void WritePairAtPositions(const FrameState& frame, uint32_t count, uint32_t bitDepth, int32_t* u, int32_t* v,
                          uint32_t mixShift, int32_t mixWeight, const uint16_t* lowBits, uint32_t shift) {
    const uint32_t channelCount = frame.decoder.config.channelCount;
    const uint32_t first = PositionOf(frame, frame.channelIndex);
    const uint32_t second = PositionOf(frame, frame.channelIndex + 1);
    if (second == first + 1) {
        WriteChannelPair(frame.output, frame.floatOutput, first, channelCount, count, bitDepth, u, v,
                         mixShift, mixWeight, lowBits, shift);
        return;
    }
    // Apart (a layout whose pairs do not fall on adjacent delivered
    // positions): the unmixed, merged values are made in u and v, then
    // written one channel at a time.
    UnmixPairInPlace(u, v, count, mixShift, mixWeight, lowBits, shift);
    WriteSingleChannel(frame.output, frame.floatOutput, first, channelCount, count, bitDepth, u, nullptr, 0);
    WriteSingleChannel(frame.output, frame.floatOutput, second, channelCount, count, bitDepth, v, nullptr, 0);
}

int32_t DecodeFrame(AlacDecoder& decoder, BitReader& reader, void* output, bool floatOutput,
                    uint32_t* sampleCount, const uint8_t* positions) {
    if (output == nullptr || sampleCount == nullptr) return kAlacBadData;
    if (!IsConfigured(decoder) || !IsSupportedBitDepth(decoder.config.bitDepth)) {
        return kAlacBadData;
    }
    if (reader.cur >= reader.end) return kAlacBadData;

    FrameState frame{decoder, reader, output,    floatOutput, decoder.config.samplesPerFrame,
                     0,       false,  positions, HeldSingle{}};
    for (;;) {
        const int32_t status = DecodeElement(frame, ReadBits(reader, 3));
        if (status != kAlacOk) return status;
        if (frame.complete || frame.channelIndex >= decoder.config.channelCount) break;
        if (reader.cur >= reader.end) return kAlacBadData;
    }
    FinishHeldSingle(frame);
    *sampleCount = frame.sampleCount;
    return kAlacOk;
}
