#include <cstdint>

#include "alac/FrameElements.h"
#include "alac/SampleOutput.h"

namespace {

constexpr uint32_t kHeaderBits = 4 + 12 + 1 + 2 + 1;
constexpr uint32_t kSampleCountBits = 32;
constexpr uint32_t kInvalidShiftBytes = 3;
// The bit reader is exact for up to 25 bits at any position.
constexpr uint32_t kWidestSingleRead = 24;

int32_t ReadChannelHeader(FrameState& frame, ChannelHeader& header) {
    BitReader& reader = frame.reader;
    if (!HasBits(reader, kHeaderBits)) return kAlacBadData;
    ReadBits(reader, 4);  // element instance tag, unused
    if (ReadBits(reader, 12) != 0) return kAlacBadData;
    const bool partialFrame = ReadBit(reader) != 0;
    header.shiftBytes = ReadBits(reader, 2);
    header.uncompressed = ReadBit(reader) != 0;
    if (header.shiftBytes == kInvalidShiftBytes) return kAlacBadData;
    if (partialFrame) {
        if (!HasBits(reader, kSampleCountBits)) return kAlacBadData;
        const uint32_t high = ReadBits(reader, 16);
        const uint32_t count = (high << 16) | ReadBits(reader, 16);
        // Later elements inherit the count; the work arrays never hold more
        // than samplesPerFrame, so the count may only shrink.
        if (count > frame.sampleCount) return kAlacBadData;
        frame.sampleCount = count;
    }
    return kAlacOk;
}

// A pair with no room left completes the frame with the remaining
// channels silent.
void CompleteWithSilence(FrameState& frame) {
    ZeroRemainingChannels(frame);
    frame.complete = true;
}

// width 1..32: the shift is 0..31.
int32_t SignExtend(uint32_t value, uint32_t width) {
    const uint32_t unused = 32 - width;
    return int32_t(value << unused) >> unused;
}

// A two's-complement sample of 1..32 bits; above 24 bits it is read in two
// parts, since one read is exact only up to 25 bits.
int32_t ReadRawSample(BitReader& reader, uint32_t width) {
    if (width <= kWidestSingleRead) return SignExtend(ReadBits(reader, width), width);
    const uint32_t rest = width - kWidestSingleRead;
    const uint32_t high = ReadBits(reader, kWidestSingleRead);
    return SignExtend((high << rest) | ReadBits(reader, rest), width);
}

}  // namespace

int32_t DecodeChannelElement(FrameState& frame, bool pair) {
    if (pair && frame.channelIndex + 2 > frame.decoder.config.channelCount) {
        CompleteWithSilence(frame);
        return kAlacOk;
    }
    ChannelHeader header{};
    const int32_t status = ReadChannelHeader(frame, header);
    if (status != kAlacOk) return status;
    const int32_t bodyStatus = header.uncompressed ? DecodeUncompressedBody(frame, header, pair)
                                                   : DecodeCompressedBody(frame, header, pair);
    if (bodyStatus != kAlacOk) return bodyStatus;
    frame.channelIndex += pair ? 2 : 1;
    return kAlacOk;
}

int32_t DecodeUncompressedBody(FrameState& frame, const ChannelHeader& header, bool pair) {
    const AlacDecoder& decoder = frame.decoder;
    const uint32_t bitDepth = decoder.config.bitDepth;
    // A single channel's raw samples leave out the shifted bytes; a pair's
    // keep the full depth.
    const int32_t width = int32_t(bitDepth) - (pair ? 0 : int32_t(8 * header.shiftBytes));
    if (width < 1 || width > 32) return kAlacBadData;
    const uint32_t n = frame.sampleCount;
    const uint64_t bodyBits = uint64_t{n} * uint32_t(width) * (pair ? 2 : 1);
    if (!HasBits(frame.reader, bodyBits)) return kAlacBadData;

    const uint32_t channelCount = decoder.config.channelCount;
    if (pair) {
        for (uint32_t i = 0; i < n; ++i) {
            decoder.mixU[i] = ReadRawSample(frame.reader, uint32_t(width));
            decoder.mixV[i] = ReadRawSample(frame.reader, uint32_t(width));
        }
        WritePairAtPositions(frame, n, bitDepth, decoder.mixU, decoder.mixV, 0, 0, nullptr, 0);
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            decoder.mixU[i] = ReadRawSample(frame.reader, uint32_t(width));
        }
        WriteSingleChannel(frame.output, frame.floatOutput, PositionOf(frame, frame.channelIndex),
                           channelCount, n, bitDepth, decoder.mixU, nullptr, 0);
    }
    return kAlacOk;
}
