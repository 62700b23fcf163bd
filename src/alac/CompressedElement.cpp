#include <cstdint>

#include "alac/FrameElements.h"
#include "alac/Predictor.h"
#include "alac/ResidualDecoder.h"
#include "alac/SampleOutput.h"

namespace {

constexpr uint32_t kMaxCoefs = 32;
constexpr uint32_t kMixBits = 16;
constexpr uint32_t kChannelParamBits = 4 + 4 + 3 + 5;
constexpr uint32_t kCoefBits = 16;

struct ChannelParams {
    uint32_t predMode;
    uint32_t quantShift;
    uint32_t historyFactor;
    uint32_t coefCount;
    int16_t coefs[kMaxCoefs];
};

int32_t ReadChannelParams(BitReader& reader, ChannelParams& params) {
    if (!HasBits(reader, kChannelParamBits)) return kAlacBadData;
    params.predMode = ReadBits(reader, 4);
    params.quantShift = ReadBits(reader, 4);
    params.historyFactor = ReadBits(reader, 3);
    params.coefCount = ReadBits(reader, 5);
    if (!HasBits(reader, uint64_t{params.coefCount} * kCoefBits)) return kAlacBadData;
    for (uint32_t i = 0; i < params.coefCount; ++i) {
        params.coefs[i] = int16_t(uint16_t(ReadBits(reader, kCoefBits)));
    }
    return kAlacOk;
}

// The low-bits area can be longer than one SkipBits call counts; its length
// has been checked against the packet.
void SkipWide(BitReader& reader, uint64_t bits) {
    constexpr uint32_t kStep = uint32_t{1} << 31;
    for (; bits > kStep; bits -= kStep) SkipBits(reader, kStep);
    SkipBits(reader, uint32_t(bits));
}

GolombParams MakeGolombParams(const AlacConfig& config, const ChannelParams& channel) {
    GolombParams params{};
    params.history = config.initialHistory;
    params.historyMult = (channel.historyFactor * config.historyMult) / 4;
    params.kLimit = config.kLimit;
    params.kMask = config.kLimit >= 32 ? ~uint32_t{0} : (uint32_t{1} << config.kLimit) - 1;
    return params;
}

void RunningSum(int32_t* values, uint32_t count, int32_t chanBits) {
    for (uint32_t j = 1; j < count; ++j) {
        values[j] = ReduceToWidth(int32_t(uint32_t(values[j - 1]) + uint32_t(values[j])), chanBits);
    }
}

// Residuals and the optional running sum for one channel, in target, where
// the predictor then makes the samples in place.
int32_t DecodeChannelResiduals(FrameState& frame, const ChannelParams& channel, int32_t chanBits,
                               int32_t* target) {
    const uint32_t n = frame.sampleCount;
    const GolombParams params = MakeGolombParams(frame.decoder.config, channel);
    if (DecodeResiduals(params, frame.reader, target, n, chanBits) != kAlacOk) return kAlacBadData;
    if (channel.predMode != 0 && n > 1) RunningSum(target, n, chanBits);
    return kAlacOk;
}

PredictorBlock InPlaceBlock(ChannelParams& channel, int32_t chanBits, int32_t* target) {
    return PredictorBlock{
        target, target, channel.coefs, int32_t(channel.coefCount), chanBits, int32_t(channel.quantShift)};
}

// shiftBuffer is the predictor array's memory, which holds nothing else
// while an element is decoded. The area's length has been checked against
// the packet, so every window (4 bytes from the byte holding a value's first
// bit) ends at most 3 bytes past the packet, inside its padding. The width
// is 8 or 16 bits, whole bytes, so every value starts at the reader's bit
// offset and a window holds it.
void ReadLowBits(const BitReader& lowReader, uint16_t* shiftBuffer, uint32_t values, uint32_t width) {
    const uint8_t* p = lowReader.cur;
    const uint32_t offset = lowReader.bitIndex;
    const uint32_t step = width / 8;
    for (uint32_t i = 0; i < values; ++i, p += step) {
        shiftBuffer[i] = uint16_t((LoadWindow(p) << offset) >> (32 - width));
    }
}

void WriteHeld(FrameState& frame) {
    const HeldSingle& held = frame.waiting;
    WriteSingleChannel(frame.output, frame.floatOutput, held.position, frame.decoder.config.channelCount,
                       held.count, held.bitDepth, frame.decoder.predictor, nullptr, 0);
}

// The held channel and the single channel just made beside it (5.1's
// centre and bass), written as one pair where their positions are adjacent
// and their depths as written the same: one pass over the frames instead of
// two. samples is the second channel's; neither has low bits to merge (a
// channel whose low bits reach the output finishes the held one first).
void WriteHeldWithSingle(FrameState& frame, uint32_t position, uint32_t bitDepth, const int32_t* samples) {
    const HeldSingle& held = frame.waiting;
    const uint32_t channelCount = frame.decoder.config.channelCount;
    const int32_t* heldSamples = frame.decoder.predictor;
    if (held.bitDepth == bitDepth && held.position + 1 == position) {
        WriteChannelPair(frame.output, frame.floatOutput, held.position, channelCount, held.count, bitDepth,
                         heldSamples, samples, 0, 0, nullptr, 0);
    } else if (held.bitDepth == bitDepth && position + 1 == held.position) {
        WriteChannelPair(frame.output, frame.floatOutput, position, channelCount, held.count, bitDepth,
                         samples, heldSamples, 0, 0, nullptr, 0);
    } else {
        WriteHeld(frame);
        WriteSingleChannel(frame.output, frame.floatOutput, position, channelCount, held.count, bitDepth,
                           samples, nullptr, 0);
    }
}

PredictorBlock HeldBlock(FrameState& frame) {
    HeldSingle& held = frame.waiting;
    int32_t* samples = frame.decoder.predictor;
    return PredictorBlock{samples, samples, held.coefs, held.coefCount, held.chanBits, held.quantShift};
}

void Hold(FrameState& frame, const ChannelParams& channel, int32_t chanBits, uint32_t bitDepth) {
    HeldSingle& held = frame.waiting;
    held.held = true;
    held.count = frame.sampleCount;
    held.position = PositionOf(frame, frame.channelIndex);
    held.bitDepth = bitDepth;
    held.chanBits = chanBits;
    held.coefCount = int32_t(channel.coefCount);
    held.quantShift = int32_t(channel.quantShift);
    for (uint32_t i = 0; i < channel.coefCount; ++i) held.coefs[i] = channel.coefs[i];
}

}  // namespace

void FinishHeldSingle(FrameState& frame) {
    if (!frame.waiting.held) return;
    UnpredictBlock(HeldBlock(frame), int32_t(frame.waiting.count));
    WriteHeld(frame);
    frame.waiting.held = false;
}

int32_t DecodeCompressedBody(FrameState& frame, const ChannelHeader& header, bool pair) {
    AlacDecoder& decoder = frame.decoder;
    BitReader& reader = frame.reader;
    const uint32_t n = frame.sampleCount;
    // The predictor counts in int32_t.
    if (n > uint32_t{INT32_MAX}) return kAlacBadData;

    if (!HasBits(reader, kMixBits)) return kAlacBadData;
    uint32_t mixShift = 0;
    int32_t mixWeight = 0;
    if (pair) {
        mixShift = ReadBits(reader, 8);
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): the weight is a signed byte of the frame
        mixWeight = int8_t(uint8_t(ReadBits(reader, 8)));
    } else {
        SkipBits(reader, kMixBits);
    }

    const uint32_t channels = pair ? 2 : 1;
    ChannelParams params[2];
    for (uint32_t c = 0; c < channels; ++c) {
        if (ReadChannelParams(reader, params[c]) != kAlacOk) return kAlacBadData;
    }

    // Widths outside 1..32 have no defined residual escape or reduction.
    const int32_t chanBits =
        int32_t(decoder.config.bitDepth) - int32_t(8 * header.shiftBytes) + (pair ? 1 : 0);
    if (chanBits < 1 || chanBits > 32) return kAlacBadData;

    const uint32_t lowWidth = 8 * header.shiftBytes;
    // Low bits that reach the output are read into the predictor array: a
    // held channel is finished first. So is one of another length (a later
    // element's partial count), which cannot run beside this one.
    const bool lowBitsReach =
        lowWidth != 0 && LowBitsReachOutput(frame.floatOutput, decoder.config.bitDepth, lowWidth);
    if (lowBitsReach || frame.waiting.count != n) FinishHeldSingle(frame);
    BitReader lowReader = reader;
    if (lowWidth != 0) {
        const uint64_t areaBits = uint64_t{n} * channels * lowWidth;
        if (!HasBits(reader, areaBits)) return kAlacBadData;
        SkipWide(reader, areaBits);
    }

    if (!pair && !lowBitsReach && !frame.waiting.held) {
        // The first single channel of its kind waits for a second one.
        if (DecodeChannelResiduals(frame, params[0], chanBits, decoder.predictor) != kAlacOk) {
            return kAlacBadData;
        }
        Hold(frame, params[0], chanBits, decoder.config.bitDepth - lowWidth);
        return kAlacOk;
    }

    int32_t* targets[2] = {decoder.mixU, decoder.mixV};
    for (uint32_t c = 0; c < channels; ++c) {
        if (DecodeChannelResiduals(frame, params[c], chanBits, targets[c]) != kAlacOk) {
            return kAlacBadData;
        }
    }
    const PredictorBlock first = InPlaceBlock(params[0], chanBits, targets[0]);
    if (pair) {
        UnpredictBlockPair(first, InPlaceBlock(params[1], chanBits, targets[1]), int32_t(n));
    } else if (frame.waiting.held) {
        // Low bits reaching the output would have finished the held channel.
        UnpredictBlockPair(HeldBlock(frame), first, int32_t(n));
        WriteHeldWithSingle(frame, PositionOf(frame, frame.channelIndex), decoder.config.bitDepth - lowWidth,
                            decoder.mixU);
        frame.waiting.held = false;
        return kAlacOk;
    } else {
        UnpredictBlock(first, int32_t(n));
    }

    const uint32_t channelCount = decoder.config.channelCount;
    uint32_t bitDepth = decoder.config.bitDepth;
    const uint16_t* lowBits = nullptr;
    uint32_t shift = lowWidth;
    if (lowWidth != 0 && LowBitsReachOutput(frame.floatOutput, bitDepth, lowWidth)) {
        ReadLowBits(lowReader, decoder.shiftBuffer, n * channels, lowWidth);
        lowBits = decoder.shiftBuffer;
    } else {
        bitDepth -= lowWidth;
        shift = 0;
    }

    if (pair) {
        WritePairAtPositions(frame, n, bitDepth, decoder.mixU, decoder.mixV, mixShift, mixWeight, lowBits,
                             shift);
    } else {
        WriteSingleChannel(frame.output, frame.floatOutput, PositionOf(frame, frame.channelIndex),
                           channelCount, n, bitDepth, decoder.mixU, lowBits, shift);
    }
    return kAlacOk;
}
