// Hand-made frames for what encoders rarely write: element kinds, partial
// frames, skipped elements and malformed packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "alac/BitReader.h"
#include "alac/FrameDecoder.h"
#include "alac_frame/FrameBuilder.h"
#include "alac_frame/FrameTestSupport.h"

namespace {

// The other fields keep their ConfigFields defaults. PushEscapedResiduals needs an initialHistory
// of at least 128, so a test that lowers that field has to write its residuals another way.
ConfigFields Config(uint8_t channels, uint32_t samplesPerFrame, uint8_t bitDepth = 16) {
    ConfigFields f;
    f.channelCount = channels;
    f.samplesPerFrame = samplesPerFrame;
    f.bitDepth = bitDepth;
    return f;
}

// A negative step counts down: Ramp(-100, 10, -1) runs from -100 to -109.
std::vector<int32_t> Ramp(int32_t first, uint32_t count, int32_t step = 1) {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(first + int32_t(i) * step);
    return out;
}

// Channel c of the interleaved output, for count sample frames.
std::vector<int16_t> Channel(const DecodedFrame& frame, uint32_t channels, uint32_t c, uint32_t count) {
    std::vector<int16_t> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(frame.pcm16[i * channels + c]);
    return out;
}

// Narrows each value to 16 bits, so it suits expected values that already fit.
std::vector<int16_t> As16(const std::vector<int32_t>& values) {
    return std::vector<int16_t>(values.begin(), values.end());
}

// The samples are written as given, whatever header.sampleCount says, which lets a test declare a
// count that its data does not match. The caller works out the width: for a single channel it is
// bitDepth - 8 * shiftBytes. No end element is added.
void PushUncompressedSingle(BitWriter& w, const std::vector<int32_t>& samples, uint32_t width,
                            ChannelHeaderFields header = {}) {
    header.uncompressed = true;
    PushChannelHeader(w, header);
    PushSamples(w, samples, width);
}

// The type in header is overwritten, so callers set only the other fields. Both vectors need the
// same length, since the loop in PushSamplePairs runs over the first. Unlike for a single channel,
// the width is the full bitDepth even with shiftBytes set.
void PushUncompressedPair(BitWriter& w, const std::vector<int32_t>& first, const std::vector<int32_t>& second,
                          uint32_t width, ChannelHeaderFields header = {}) {
    header.type = kCpe;
    header.uncompressed = true;
    PushChannelHeader(w, header);
    PushSamplePairs(w, first, second, width);
}

// A compressed single channel with coefCount 0 (the predictor copies) and
// escaped residuals: its samples are the residuals.
void PushCompressedSingle(BitWriter& w, const std::vector<int32_t>& residuals, uint32_t chanBits,
                          ChannelHeaderFields header = {}, ChannelParamFields params = {}) {
    // No low-bits area is written here, so a frame that sets shiftBytes and is meant to decode has
    // to be laid out by hand.
    header.uncompressed = false;
    PushChannelHeader(w, header);
    // These 16 bits are where a pair has its 8-bit mixShift and 8-bit mixWeight. A single channel
    // has nothing to unmix, but the bits still take their place before the parameters.
    w.Push(0, 16);
    PushChannelParams(w, params);
    PushEscapedResiduals(w, residuals, chanBits);
}

// build writes the whole packet, including an end element if the case wants one; the test adds
// nothing to it.
struct FailingFrame {
    std::string name;
    ConfigFields config;
    std::function<void(BitWriter&)> build;
};

std::vector<FailingFrame> FailingFrames() {
    const ConfigFields mono4 = Config(1, 4);
    const ConfigFields stereo4 = Config(2, 4);
    return {
        {"element type 2", mono4, [](BitWriter& w) { w.Push(2, 3).PadToByte(); }},
        {"element type 5", mono4, [](BitWriter& w) { w.Push(5, 3).PadToByte(); }},
        {"reserved high bit set", mono4,
         [](BitWriter& w) {
             // 0x800 is the top bit of the 12-bit field and 0x001 in the next case its lowest, so
             // a check that misses either end is noticed.
             PushUncompressedSingle(w, {1, 2, 3, 4}, 16, {.reserved = 0x800});
         }},
        {"reserved low bit set", mono4,
         [](BitWriter& w) {
             PushUncompressedSingle(w, {1, 2, 3, 4}, 16, {.reserved = 0x001});
         }},
        {"shiftBytes 3", Config(1, 4, 32),
         [](BitWriter& w) {
             // At depth 32 three shifted bytes would still leave 32 - 24 = 8 bits per sample, so
             // the width is usable and the shiftBytes value alone has to cause the refusal.
             PushUncompressedSingle(w, {1, 2, 3, 4}, 8, {.shiftBytes = 3});
         }},
        {"partial count above samplesPerFrame", mono4,
         [](BitWriter& w) {
             // All five samples are present, so the packet is long enough and only the count, 5
             // against a samplesPerFrame of 4, is wrong.
             PushUncompressedSingle(w, Ramp(0, 5), 16, {.partial = true, .sampleCount = 5});
         }},
        {"later element declares a larger count", stereo4,
         [](BitWriter& w) {
             // Both counts are within samplesPerFrame, 4. The second fails because 3 is more than
             // the 2 that the first element set for the frame.
             PushUncompressedSingle(w, {1, 2}, 16, {.partial = true, .sampleCount = 2});
             PushUncompressedSingle(w, {1, 2, 3}, 16, {.partial = true, .sampleCount = 3});
         }},
        {"empty packet", mono4, [](BitWriter&) {}},
        // 23 header bits and one 9-bit sample end on a byte boundary.
        {"stereo packet ends after one single channel", Config(2, 1, 25),
         [](BitWriter& w) {
             // The width is 25 - 16 = 9 bits. No padding bit is left over, so the packet ends
             // exactly where the second channel's element type would start.
             PushUncompressedSingle(w, {-5}, 9, {.shiftBytes = 2});
             EXPECT_EQ(w.bitCount, 32u);
         }},
        {"packet ends inside the channel header", mono4, [](BitWriter& w) { w.Push(kSce, 3).Push(0, 5); }},
        {"packet ends inside the partial count", mono4,
         [](BitWriter& w) {
             // The header and count take 23 + 32 = 55 bits, or 7 bytes. Dropping two leaves 40
             // bits: the upper half of the count is whole, and one bit of the lower half remains.
             PushChannelHeader(w, {.partial = true, .sampleCount = 2});
             w.bytes.resize(w.bytes.size() - 2);
         }},
        {"uncompressed samples cut short", mono4,
         [](BitWriter& w) {
             // 23 + 3 * 16 = 71 bits fill 9 bytes with one padding bit, so the fourth sample has 1
             // bit where it needs 16.
             PushUncompressedSingle(w, {1, 2, 3}, 16);
         }},
        {"uncompressed single without a bit left per sample", Config(1, 4, 16),
         [](BitWriter& w) {
             // 16 - 2 * 8 leaves a width of 0, so the samples would take no bits at all. The end
             // element keeps the packet otherwise complete.
             PushUncompressedSingle(w, {}, 0, {.shiftBytes = 2});
             PushEnd(w);
         }},
        {"data stream skip past the packet", mono4,
         [](BitWriter& w) { w.Push(kDse, 3).Push(0, 4).Push(0, 1).Push(10, 8).PushZeroBytes(5); }},
        {"fill skip past the packet", mono4,
         [](BitWriter& w) { w.Push(kFil, 3).Push(9, 4).PushZeroBytes(5); }},
        {"coefficient table past the packet", mono4,
         [](BitWriter& w) {
             PushChannelHeader(w, {.uncompressed = false});
             w.Push(0, 16);
             PushChannelParams(w, {.coefs = {1, 2, 3, 4, 5, 6, 7, 8}});
             // The table spans bits 55 to 183 of a 23-byte packet. The 19 bytes kept hold 152
             // bits, which is six coefficients and one bit of the seventh.
             w.bytes.resize(w.bytes.size() - 4);
         }},
        {"second channel's parameters past the packet", stereo4,
         [](BitWriter& w) {
             PushChannelHeader(w, {.type = kCpe, .uncompressed = false});
             w.Push(0, 16);
             // Only the first of a pair's two parameter blocks is written. It ends at bit 55,
             // leaving a single padding bit for the second.
             PushChannelParams(w, {});
         }},
        {"low-bits area past the packet", Config(1, 4, 24),
         [](BitWriter& w) {
             PushChannelHeader(w, {.shiftBytes = 1, .uncompressed = false});
             w.Push(0, 16);
             PushChannelParams(w, {});
             w.PushZeroBytes(3);  // four low bytes needed
         }},
        {"residuals missing", mono4,
         [](BitWriter& w) {
             PushChannelHeader(w, {.uncompressed = false});
             w.Push(0, 16);
             PushChannelParams(w, {});
         }},
        {"compressed single without a bit left per sample", Config(1, 4, 16),
         [](BitWriter& w) {
             // The width is again 16 - 2 * 8 = 0. The escapes and the zero bytes make the packet
             // long enough for a low-bits area of 4 * 2 bytes, so its length is not what fails.
             PushCompressedSingle(w, {0, 0, 0, 0}, 1, {.shiftBytes = 2});
             w.PushZeroBytes(8);
         }},
        // A 32-bit pair without shifted bytes would need 33-bit residuals.
        {"compressed pair wider than 32 bits", Config(2, 4, 32),
         [](BitWriter& w) {
             PushChannelHeader(w, {.type = kCpe, .uncompressed = false});
             w.Push(0, 16);
             PushChannelParams(w, {});
             PushChannelParams(w, {});
             // Eight residuals cover four sample frames in two channels, so the frame is not short
             // of data and the width has to be the cause.
             PushEscapedResiduals(w, {0, 0, 0, 0, 0, 0, 0, 0}, 32);
             PushEnd(w);
         }},
        {"bitDepth 0", Config(1, 4, 0),
         [](BitWriter& w) {
             // AlacDecoderInit accepts a bitDepth of 0, so the refusal has to come from
             // DecodeFrame.
             PushUncompressedSingle(w, {1, 2, 3, 4}, 8);
         }},
        {"bitDepth 33", Config(1, 4, 33),
         [](BitWriter& w) {
             PushUncompressedSingle(w, {1, 2, 3, 4}, 32);
         }},
    };
}

TEST(DecodeFrame, MalformedFramesFail) {
    for (const FailingFrame& c : FailingFrames()) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = MakeDecoder(c.config);
        BitWriter w;
        c.build(w);
        // The same decoder gets the packet twice, once for each output form, because the refusal
        // must not depend on the sample type.
        EXPECT_EQ(DecodePacket(*decoder, w.bytes, false).status, kAlacBadData);
        EXPECT_EQ(DecodePacket(*decoder, w.bytes, true).status, kAlacBadData);
    }
}

TEST(DecodeFrame, NoOutputBufferFails) {
    DecoderPtr decoder = MakeDecoder(Config(1, 4));
    BitWriter w;
    // With an output buffer this packet decodes to silence, so the null pointer is the only thing
    // left to fail on.
    PushEnd(w);
    std::vector<uint8_t> buffer = w.bytes;
    buffer.resize(buffer.size() + kPacketPadding);
    BitReader reader = MakeBitReader(buffer.data(), uint32_t(w.bytes.size()));
    uint32_t count = 0;
    EXPECT_EQ(DecodeFrame(*decoder, reader, nullptr, false, &count), kAlacBadData);
}

TEST(DecodeFrame, PartialFrameSetsTheSampleCount) {
    DecoderPtr decoder = MakeDecoder(Config(2, 16));
    BitWriter w;
    PushUncompressedPair(w, Ramp(100, 10), Ramp(-100, 10, -1), 16, {.partial = true, .sampleCount = 10});
    PushEnd(w);
    const DecodedFrame frame = DecodePacket(*decoder, w.bytes, false);
    ASSERT_EQ(frame.status, kAlacOk);
    EXPECT_EQ(frame.sampleCount, 10u);
    EXPECT_EQ(Channel(frame, 2, 0, 10), As16(Ramp(100, 10)));
    EXPECT_EQ(Channel(frame, 2, 1, 10), As16(Ramp(-100, 10, -1)));
    EXPECT_EQ(frame.pcm16[20], kUntouched16);  // nothing past the frame's count
}

TEST(DecodeFrame, SampleCountZeroDecodesNothing) {
    DecoderPtr decoder = MakeDecoder(Config(1, 4));
    BitWriter w;
    PushUncompressedSingle(w, {}, 16, {.partial = true, .sampleCount = 0});
    PushEnd(w);
    const DecodedFrame frame = DecodePacket(*decoder, w.bytes, false);
    ASSERT_EQ(frame.status, kAlacOk);
    EXPECT_EQ(frame.sampleCount, 0u);
    // The buffer has 4 * 1 entries that start out as the marker. All four keep it: a count of 0
    // writes neither samples nor silence.
    EXPECT_EQ(frame.pcm16, std::vector<int16_t>(4, kUntouched16));
}

// Without its own partialFrame flag the second element reads the first
// one's count: 3 samples, not samplesPerFrame.
TEST(DecodeFrame, LaterElementsInheritThePartialCount) {
    DecoderPtr decoder = MakeDecoder(Config(2, 8));
    BitWriter w;
    PushUncompressedSingle(w, {1, 2, 3}, 16, {.partial = true, .sampleCount = 3});
    // No count is written for this element. Reading samplesPerFrame, 8, samples here would run
    // past the packet and fail. No end element is needed, because the second channel completes the
    // frame.
    PushUncompressedSingle(w, {-1, -2, -3}, 16);
    const DecodedFrame frame = DecodePacket(*decoder, w.bytes, false);
    ASSERT_EQ(frame.status, kAlacOk);
    EXPECT_EQ(frame.sampleCount, 3u);
    EXPECT_EQ(frame.pcm16, (std::vector<int16_t>{1, -1, 2, -2, 3, -3, kUntouched16, kUntouched16,
                                                 kUntouched16, kUntouched16, kUntouched16, kUntouched16,
                                                 kUntouched16, kUntouched16, kUntouched16, kUntouched16}));
}

TEST(DecodeFrame, PairInAMonoStreamIsAFrameOfSilence) {
    DecoderPtr decoder = MakeDecoder(Config(1, 4));
    BitWriter w;
    // The pair needs two positions and a mono frame has one, so neither channel is kept, not even
    // the first. This is a success with silence and not kAlacBadData.
    PushUncompressedPair(w, {1, 2, 3, 4}, {5, 6, 7, 8}, 16);
    PushEnd(w);
    const DecodedFrame frame = DecodePacket(*decoder, w.bytes, false);
    ASSERT_EQ(frame.status, kAlacOk);
    EXPECT_EQ(frame.sampleCount, 4u);
    EXPECT_EQ(frame.pcm16, std::vector<int16_t>(4, 0));
    const DecodedFrame asFloat = DecodePacket(*decoder, w.bytes, true);
    EXPECT_EQ(asFloat.pcmFloat, std::vector<float>(4, 0.0f));
}

// 3 channels as pair, pair: the second pair has one channel left, which
// becomes silence, and the frame is complete.
TEST(DecodeFrame, PairThatDoesNotFitCompletesWithSilence) {
    DecoderPtr decoder = MakeDecoder(Config(3, 2));
    BitWriter pairs;
    PushUncompressedPair(pairs, {1, 2}, {3, 4}, 16);
    PushUncompressedPair(pairs, {5, 6}, {7, 8}, 16);
    const DecodedFrame frame = DecodePacket(*decoder, pairs.bytes, false);
    ASSERT_EQ(frame.status, kAlacOk);
    EXPECT_EQ(frame.sampleCount, 2u);
    // Channels 0 and 1 hold the first pair. Channel 2 is 0 in both sample frames and not 5 and 6,
    // so a pair is never written by half.
    EXPECT_EQ(frame.pcm16, (std::vector<int16_t>{1, 3, 0, 2, 4, 0}));
}

TEST(DecodeFrame, EndElementFirstGivesAFullFrameOfSilence) {
    DecoderPtr decoder = MakeDecoder(Config(2, 4));
    BitWriter w;
    PushEnd(w);
    const DecodedFrame frame = DecodePacket(*decoder, w.bytes, false);
    ASSERT_EQ(frame.status, kAlacOk);
    // No channel element has set a count, so samplesPerFrame applies: 4 sample frames, or 8 zeros
    // for two channels.
    EXPECT_EQ(frame.sampleCount, 4u);
    EXPECT_EQ(frame.pcm16, std::vector<int16_t>(8, 0));
}

TEST(DecodeFrame, ChannelsAnEndElementLeftUnwrittenAreSilent) {
    DecoderPtr decoder = MakeDecoder(Config(3, 2));
    BitWriter w;
    PushUncompressedSingle(w, {9, -9}, 16);
    PushEnd(w);
    const DecodedFrame frame = DecodePacket(*decoder, w.bytes, true);
    ASSERT_EQ(frame.status, kAlacOk);
    const float s = 1 / 32768.0f;
    // Only channel 0 was written, so each sample frame is its value followed by two zeros.
    EXPECT_EQ(frame.pcmFloat, (std::vector<float>{9 * s, 0, 0, -9 * s, 0, 0}));
}

// Single, pair, pair, single fill positions 0, 1-2, 3-4, 5; the frame is
// complete then, so the unsupported element after them is never read.
// An LFE element decodes like a single channel.
TEST(DecodeFrame, SixChannelsFillTheirPositionsInElementOrder) {
    DecoderPtr decoder = MakeDecoder(Config(6, 2));
    BitWriter w;
    PushUncompressedSingle(w, {10, 11}, 16);
    PushUncompressedPair(w, {20, 21}, {30, 31}, 16);
    PushUncompressedPair(w, {40, 41}, {50, 51}, 16);
    PushUncompressedSingle(w, {60, 61}, 16, {.type = kLfe});
    w.Push(2, 3).PadToByte();
    const DecodedFrame frame = DecodePacket(*decoder, w.bytes, false);
    ASSERT_EQ(frame.status, kAlacOk);
    EXPECT_EQ(frame.sampleCount, 2u);
    // Each group of six is one sample frame, so the first half of the list is the first sample of
    // every channel.
    EXPECT_EQ(frame.pcm16, (std::vector<int16_t>{10, 20, 30, 40, 50, 60, 11, 21, 31, 41, 51, 61}));
}

// Frames decoded straight into a delivery order: decoded channel c lands at
// output position positions[c] and nowhere else, in every element kind: a
// pair whose two positions are adjacent, a pair whose positions lie apart
// (compressed, mixed and with carried low bits, so that the unmixing made
// in place is seen), channels an end element or a pair that does not fit
// leaves silent, 16-bit and float output.
TEST(DecodeFrame, PositionsPutEachDecodedChannelWhereTheyMapIt) {
    struct PositionCase {
        const char* name;
        ConfigFields config;
        // Indexed by decoded channel, with one entry per channel and each output position used
        // once. {2, 0, 1} sends decoded channel 0 to position 2, channel 1 to 0 and channel 2 to
        // 1.
        std::vector<uint8_t> positions;
        std::function<void(BitWriter&)> frame;
    };
    const auto mixedPair = [](BitWriter& w) {
        PushChannelHeader(w, {.type = kCpe, .shiftBytes = 1, .uncompressed = false});
        w.Push(1, 8).PushSigned(2, 8);  // mixShift 1, mixWeight 2
        PushChannelParams(w, {});
        PushChannelParams(w, {});
        w.Push(0x11, 8).Push(0x22, 8).Push(0x33, 8).Push(0x44, 8);
        // Each residual has 24 - 8 + 1 = 17 bits: the depth without the carried byte, and one more
        // bit that a compressed pair needs.
        PushEscapedResiduals(w, {10, -10}, 17);
        PushEscapedResiduals(w, {4, 4}, 17);
    };
    const PositionCase cases[] = {
        {"5.1: single, pair, pair, single",
         Config(6, 2),
         {2, 0, 1, 4, 5, 3},
         [](BitWriter& w) {
             // With {2, 0, 1, 4, 5, 3} the pairs land at 0 and 1 and at 4 and 5, so this case
             // covers adjacent positions.
             PushUncompressedSingle(w, {10, 11}, 16);
             PushUncompressedPair(w, {20, 21}, {30, 31}, 16);
             PushUncompressedPair(w, {40, 41}, {50, 51}, 16);
             PushUncompressedSingle(w, {60, 61}, 16, {.type = kLfe});
         }},
        {"a mixed pair whose positions lie apart, 24-bit",
         Config(3, 2, 24),
         {2, 0, 1},
         [&](BitWriter& w) {
             // The pair's channels go to positions 2 and 0, with the later single channel between
             // them at 1. A decoder that wrote the pair as neighbours would hit the wrong place.
             mixedPair(w);
             PushUncompressedSingle(w, {-5, 5}, 24);
         }},
        {"an uncompressed pair apart",
         Config(3, 2),
         {2, 0, 1},
         [](BitWriter& w) {
             PushUncompressedPair(w, {1, 2}, {3, 4}, 16);
             PushUncompressedSingle(w, {7, 8}, 16);
         }},
        {"channels after an end element",
         Config(5, 2),
         {2, 0, 1, 3, 4},
         [](BitWriter& w) {
             // Decoded channel 0 goes to position 2, so the silence has to fill 0, 1, 3 and 4 and
             // leave the written samples alone.
             PushUncompressedSingle(w, {9, -9}, 16);
             PushEnd(w);
         }},
        {"a pair that does not fit",
         Config(3, 2),
         {2, 0, 1},
         [](BitWriter& w) {
             // The first pair goes to positions 2 and 0, which leaves position 1 for the silence
             // of the channel that the second pair cannot fill.
             PushUncompressedPair(w, {1, 2}, {3, 4}, 16);
             PushUncompressedPair(w, {5, 6}, {7, 8}, 16);
         }},
    };
    for (const PositionCase& c : cases) {
        BitWriter w;
        c.frame(w);
        // Where the elements already completed the frame, this end element is not read.
        PushEnd(w);
        const uint32_t channels = c.config.channelCount;
        for (bool floatOutput : {false, true}) {
            DecoderPtr decoder = MakeDecoder(c.config);
            // The decode without positions is the reference, so the cases need no expected samples
            // of their own; other tests check those values.
            const DecodedFrame inOrder = DecodePacket(*decoder, w.bytes, floatOutput);
            const DecodedFrame mapped = DecodePacket(*decoder, w.bytes, floatOutput, c.positions.data());
            ASSERT_EQ(inOrder.status, kAlacOk) << c.name;
            ASSERT_EQ(mapped.status, kAlacOk) << c.name;
            EXPECT_EQ(mapped.sampleCount, inOrder.sampleCount) << c.name;
            for (uint32_t i = 0; i < inOrder.sampleCount; ++i) {
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    // With 3 channels and {2, 0, 1}, channel 0 of sample frame 1 is read at 1 * 3
                    // + 0 = 3 and expected at 1 * 3 + 2 = 5.
                    const size_t from = size_t{i} * channels + ch;
                    const size_t to = size_t{i} * channels + c.positions[ch];
                    if (floatOutput) {
                        EXPECT_EQ(mapped.pcmFloat[to], inOrder.pcmFloat[from])
                            << c.name << ", frame " << i << ", channel " << ch;
                    } else {
                        EXPECT_EQ(mapped.pcm16[to], inOrder.pcm16[from])
                            << c.name << ", frame " << i << ", channel " << ch;
                    }
                }
            }
        }
    }
}

struct SkipCase {
    std::string name;
    std::function<void(BitWriter&)> skipped;  // the elements before the channel
};

// Each skipped element is followed by a mono channel element; a skip off
// by a single byte would misread it.
TEST(DecodeFrame, DataStreamAndFillElementsAreSkippedByTheirCounts) {
    auto filler = [](BitWriter& w, uint32_t count) {
        // The top three bits of 0xE5 are 111, the end element. A skip that stops one byte early
        // therefore finds an end and gives silence instead of the expected samples.
        for (uint32_t i = 0; i < count; ++i) w.Push(0xE5, 8);
    };
    const std::vector<SkipCase> cases = {
        {"data stream, short count",
         [&](BitWriter& w) {
             // After the type come a 4-bit field, here non-zero to show that it does not matter,
             // then the align flag and the 8-bit count.
             w.Push(kDse, 3).Push(5, 4).Push(0, 1).Push(3, 8);
             filler(w, 3);
         }},
        {"data stream, count 255 + 10",
         [&](BitWriter& w) {
             // A count byte of 255 announces a second one, and the two are added: 255 + 10 = 265
             // bytes.
             w.Push(kDse, 3).Push(0, 4).Push(0, 1).Push(255, 8).Push(10, 8);
             filler(w, 265);
         }},
        // A 7-bit fill element first leaves the data stream's count ending
        // at bit 31: aligned, its bytes start at bit 32.
        {"data stream, aligned",
         [&](BitWriter& w) {
             w.Push(kFil, 3).Push(0, 4);
             w.Push(kDse, 3).Push(0, 4).Push(1, 1).Push(255, 8).Push(10, 8).PadToByte();
             filler(w, 265);
         }},
        {"data stream, not aligned",
         [&](BitWriter& w) {
             // Same fields as in the aligned case but with the flag 0, so the bytes follow
             // directly at bit 31. A decoder that aligned anyway would be one bit off.
             w.Push(kFil, 3).Push(0, 4);
             w.Push(kDse, 3).Push(0, 4).Push(0, 1).Push(255, 8).Push(10, 8);
             filler(w, 265);
         }},
        {"data stream, count 0", [&](BitWriter& w) { w.Push(kDse, 3).Push(0, 4).Push(0, 1).Push(0, 8); }},
        {"fill, short count",
         [&](BitWriter& w) {
             // A count below 15 stands for itself and has no extra byte.
             w.Push(kFil, 3).Push(3, 4);
             filler(w, 3);
         }},
        {"fill, count 15 + 0 is 14 bytes",
         [&](BitWriter& w) {
             // A 4-bit count of 15 brings an extra byte, and the total is one less than the sum:
             // 15 + 0 - 1 = 14.
             w.Push(kFil, 3).Push(15, 4).Push(0, 8);
             filler(w, 14);
         }},
        {"fill, count 15 + 255 is 269 bytes",
         [&](BitWriter& w) {
             // This is the largest fill a single element can state: 15 + 255 - 1 = 269.
             w.Push(kFil, 3).Push(15, 4).Push(255, 8);
             filler(w, 269);
         }},
    };
    // One decoder serves all cases, since a frame decodes without regard to the ones before it.
    DecoderPtr decoder = MakeDecoder(Config(1, 2));
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        c.skipped(w);
        PushUncompressedSingle(w, {1234, -4321}, 16);
        // The single channel completes the mono frame, so padding is enough and no end element
        // follows.
        w.PadToByte();
        const DecodedFrame frame = DecodePacket(*decoder, w.bytes, false);
        ASSERT_EQ(frame.status, kAlacOk);
        EXPECT_EQ(frame.pcm16, (std::vector<int16_t>{1234, -4321}));
    }
}

// The single channel leaves the shifted bytes out of its raw samples, the
// pair keeps the full depth.
TEST(DecodeFrame, UncompressedWidthOfSingleAndPairWithShiftedBytes) {
    DecoderPtr mono = MakeDecoder(Config(1, 2, 24));
    BitWriter single;
    PushUncompressedSingle(single, {-32768, 32767}, 16, {.shiftBytes = 1});
    PushEnd(single);
    DecodedFrame frame = DecodePacket(*mono, single.bytes, false);
    ASSERT_EQ(frame.status, kAlacOk);
    // The raw 16-bit values are taken as 24-bit values as they stand, not moved up by the byte
    // left out: -32768 >> 8 = -128 and 32767 >> 8 = 127.
    EXPECT_EQ(frame.pcm16, (std::vector<int16_t>{-128, 127}));  // 24-bit values >> 8

    DecoderPtr stereo = MakeDecoder(Config(2, 2, 24));
    BitWriter pair;
    PushUncompressedPair(pair, {-8388608, 8388607}, {256, -256}, 24, {.shiftBytes = 1});
    PushEnd(pair);
    frame = DecodePacket(*stereo, pair.bytes, false);
    ASSERT_EQ(frame.status, kAlacOk);
    // Here the samples were read at the full 24 bits: -8388608 >> 8 = -32768 and 256 >> 8 = 1 make
    // the first sample frame.
    EXPECT_EQ(frame.pcm16, (std::vector<int16_t>{-32768, 1, 32767, -1}));
}

// Wider than 24 bits, raw samples are read as 24 bits and the rest, and
// still keep their sign.
TEST(DecodeFrame, WideUncompressedSamplesKeepTheirSign) {
    for (uint32_t width : {25u, 28u, 32u}) {
        SCOPED_TRACE(width);
        // The shift is done unsigned because at width 32 it reaches bit 31. For width 25 the
        // result is 2^24 - 1 = 16777215, and -most - 1 is the lowest value of the width.
        const int32_t most = int32_t((uint32_t{1} << (width - 1)) - 1);
        const std::vector<int32_t> samples = {-most - 1, most, -1, -2, 0x00ABCDEF, -0x00ABCDEF};
        DecoderPtr decoder = MakeDecoder(Config(1, uint32_t(samples.size()), uint8_t(width)));
        BitWriter w;
        PushUncompressedSingle(w, samples, width);
        PushEnd(w);
        const DecodedFrame as16 = DecodePacket(*decoder, w.bytes, false);
        const DecodedFrame asFloat = DecodePacket(*decoder, w.bytes, true);
        ASSERT_EQ(as16.status, kAlacOk);
        ASSERT_EQ(asFloat.status, kAlacOk);
        // A power of two, so scaling adds no rounding error; the only rounding is in turning the
        // integer into a float.
        const float scale = 1.0f / float(uint32_t{1} << (width - 1));
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(as16.pcm16[i], int16_t(samples[i] >> (width - 16))) << i;
            EXPECT_EQ(asFloat.pcmFloat[i], float(samples[i]) * scale) << i;
        }
        // The lowest value is -2^(width - 1), which maps to exactly -1 at each width.
        EXPECT_EQ(asFloat.pcmFloat[0], -1.0f);
    }
}

TEST(DecodeFrame, CompressedSingleWithoutPrediction) {
    DecoderPtr decoder = MakeDecoder(Config(1, 4));
    BitWriter w;
    // The two extremes fold to 65535 and 65534, the largest values that a 16-bit escape can carry.
    PushCompressedSingle(w, {-32768, 32767, 0, -1}, 16);
    PushEnd(w);
    const DecodedFrame frame = DecodePacket(*decoder, w.bytes, false);
    ASSERT_EQ(frame.status, kAlacOk);
    EXPECT_EQ(frame.pcm16, (std::vector<int16_t>{-32768, 32767, 0, -1}));
}

// A compressed single channel waits for the frame's next one so that the
// two predictors run side by side; whatever follows, each is written once,
// whole, at its position: after a pair whose low bits take the memory it
// waits in, beside a later single of a shorter partial count, beside an
// equal one, and alone at the frame's end.
TEST(DecodeFrame, SingleChannelsWaitingForASecondAreWrittenWhole) {
    constexpr int16_t U = kUntouched16;
    struct WaitCase {
        const char* name;
        uint8_t channels;
        uint32_t samplesPerFrame;
        std::function<void(BitWriter&)> elements;
        // Holds the whole output buffer, channels * samplesPerFrame entries, so samples that must
        // stay unwritten are listed as U.
        std::vector<int16_t> want;
    };
    const WaitCase cases[] = {
        {"a pair with low bits after it",
         3,
         2,
         [](BitWriter& w) {
             PushCompressedSingle(w, {100, -100}, 16);
             PushChannelHeader(w, {.type = kCpe, .shiftBytes = 1, .uncompressed = false});
             w.Push(0, 8).Push(0, 8);  // no mix
             PushChannelParams(w, {});
             PushChannelParams(w, {});
             // Low bytes come in pairs per sample frame. With no mix, the first frame's high parts
             // 1 and 3 join 0x11 and 0x22 to give 0x111 and 0x322. The waiting channel's 100 and
             // -100 must come through unchanged.
             w.Push(0x11, 8).Push(0x22, 8).Push(0x33, 8).Push(0x44, 8);
             // The width is 16 - 8 + 1 = 9 bits.
             PushEscapedResiduals(w, {1, 2}, 9);
             PushEscapedResiduals(w, {3, 4}, 9);
         },
         {100, 0x111, 0x322, -100, 0x233, 0x444}},
        {"a shorter single after it",
         2,
         3,
         [](BitWriter& w) {
             // The first channel has two samples and the second only one, so the second channel's
             // place in sample frame 1 stays untouched. Sample frame 2 is beyond both counts.
             // Running both predictors for the longer count would write a value where U is
             // expected.
             PushCompressedSingle(w, {7, 8}, 16, {.partial = true, .sampleCount = 2});
             PushCompressedSingle(w, {9}, 16, {.partial = true, .sampleCount = 1});
         },
         {7, 9, 8, U, U, U}},
        {"an equal single after it",
         2,
         2,
         [](BitWriter& w) {
             PushCompressedSingle(w, {7, 8}, 16);
             PushCompressedSingle(w, {9, 10}, 16);
         },
         {7, 9, 8, 10}},
        {"three singles",
         3,
         2,
         [](BitWriter& w) {
             // The first two can run side by side; the third finds no partner and has to be
             // written when the frame completes.
             PushCompressedSingle(w, {1, 2}, 16);
             PushCompressedSingle(w, {3, 4}, 16);
             PushCompressedSingle(w, {5, 6}, 16);
         },
         {1, 3, 5, 2, 4, 6}},
        {"an end element after it",
         2,
         2,
         [](BitWriter& w) {
             // The end element must write the waiting channel before the frame is finished, and
             // only channel 1, which no element supplied, becomes silence.
             PushCompressedSingle(w, {7, 8}, 16);
             PushEnd(w);
         },
         {7, 0, 8, 0}},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = MakeDecoder(Config(c.channels, c.samplesPerFrame));
        BitWriter w;
        c.elements(w);
        const DecodedFrame frame = DecodePacket(*decoder, w.bytes, false);
        ASSERT_EQ(frame.status, kAlacOk);
        EXPECT_EQ(frame.pcm16, c.want);
    }
}

// The low-bits area sits between the channel parameters and the residuals
// and is merged below the decoded high part.
TEST(DecodeFrame, CompressedSingleMergesCarriedLowBits) {
    for (uint32_t shiftBytes : {1u, 2u}) {
        SCOPED_TRACE(shiftBytes);
        const uint32_t lowWidth = 8 * shiftBytes;
        DecoderPtr decoder = MakeDecoder(Config(1, 3, 32));
        BitWriter w;
        PushChannelHeader(w, {.shiftBytes = shiftBytes, .uncompressed = false});
        w.Push(0, 16);
        PushChannelParams(w, {});
        // One low part per sample frame, all of them before the first residual.
        w.Push(0x01, lowWidth).Push(0xFF, lowWidth).Push(0x80, lowWidth);
        // A single channel has no extra bit: 32 - 8 = 24 bits, or 32 - 16 = 16 for two shifted
        // bytes.
        PushEscapedResiduals(w, {1, -1, 0}, 32 - lowWidth);
        PushEnd(w);
        const DecodedFrame frame = DecodePacket(*decoder, w.bytes, true);
        ASSERT_EQ(frame.status, kAlacOk);
        const float scale = 1.0f / 2147483648.0f;
        EXPECT_EQ(frame.pcmFloat[0], float(int32_t((1u << lowWidth) | 0x01)) * scale);
        // The low part is merged without a sign of its own. Below a high part of -1, 0xFF gives
        // 0xFFFFFFFF = -1 with one shifted byte and 0xFFFF00FF = -65281 with two.
        EXPECT_EQ(frame.pcmFloat[1], float(int32_t((~0u << lowWidth) | 0xFF)) * scale);
        EXPECT_EQ(frame.pcmFloat[2], float(0x80) * scale);
    }
}

// A pair: mix fields, two parameter blocks, low bits per sample frame
// (first channel, second channel), then each channel's residuals.
TEST(DecodeFrame, CompressedPairUnmixesAndMergesLowBits) {
    DecoderPtr decoder = MakeDecoder(Config(2, 2, 24));
    BitWriter w;
    PushChannelHeader(w, {.type = kCpe, .shiftBytes = 1, .uncompressed = false});
    w.Push(1, 8).PushSigned(2, 8);  // mixShift 1, mixWeight 2
    PushChannelParams(w, {});
    PushChannelParams(w, {});
    w.Push(0x11, 8).Push(0x22, 8).Push(0x33, 8).Push(0x44, 8);
    // 17 bits again come from 24 - 8 + 1.
    PushEscapedResiduals(w, {10, -10}, 17);  // u
    PushEscapedResiduals(w, {4, 4}, 17);     // v
    PushEnd(w);
    const DecodedFrame frame = DecodePacket(*decoder, w.bytes, true);
    ASSERT_EQ(frame.status, kAlacOk);
    // l = u + v - ((2 * v) >> 1) = u, r = l - v.
    const float s = 1.0f / 8388608.0f;
    // Sample frame 0 has u = 10 and v = 4, so l = 10 and r = 6; frame 1 has u = -10 and v = 4, so
    // l = -10 and r = -14. The low bytes are joined after the unmixing and take no part in it: r
    // of frame 0 is 6 * 256 + 0x22 = 1570.
    EXPECT_EQ(frame.pcmFloat, (std::vector<float>{float(10 * 256 + 0x11) * s, float(6 * 256 + 0x22) * s,
                                                  float(-10 * 256 + 0x33) * s, float(-14 * 256 + 0x44) * s}));
}

// predMode other than 0 runs a running sum over the residuals, reduced to
// the channel's width, before the predictor (here the copy).
TEST(DecodeFrame, RunningSumIsReducedToTheChannelWidth) {
    DecoderPtr decoder = MakeDecoder(Config(1, 4));
    BitWriter w;
    PushCompressedSingle(w, {32767, 1, 1, -3}, 16, {}, {.predMode = 1, .coefs = {}});
    PushEnd(w);
    // Float output shows a value that left 16 bits; 16-bit output would not.
    const DecodedFrame frame = DecodePacket(*decoder, w.bytes, true);
    ASSERT_EQ(frame.status, kAlacOk);
    const float s = 1 / 32768.0f;
    // The sums wrap at 16 bits: 32767 + 1 becomes -32768, adding 1 gives -32767, and adding -3
    // gives -32770, which wraps to 32766.
    EXPECT_EQ(frame.pcmFloat, (std::vector<float>{32767 * s, -1.0f, -32767 * s, 32766 * s}));
}

// Rice-coded residuals whose zero run decodes only with the channel's
// history multiplier 2 * 80 / 4 = 40: residuals 1, 0, 2, 0, -3.
TEST(DecodeFrame, HistoryMultiplierIsScaledByTheChannelFactor) {
    ConfigFields config = Config(1, 5);
    config.historyMult = 80;
    // Low enough for zero runs to be expected; at 128 or more none would be, and the multiplier
    // would not be put to the test.
    config.initialHistory = 10;
    config.kLimit = 14;
    DecoderPtr decoder = MakeDecoder(config);
    BitWriter w;
    PushChannelHeader(w, {.uncompressed = false});
    w.Push(0, 16);
    // Without coefficients the predictor copies, so the output samples are the residuals
    // themselves.
    PushChannelParams(w, {.historyFactor = 2, .coefs = {}});
    w.Push(0xCB, 8).Push(0x9F, 8).Push(0xF0, 8).Push(0x00, 8).Push(0x5, 4);
    PushEnd(w);
    const DecodedFrame frame = DecodePacket(*decoder, w.bytes, false);
    ASSERT_EQ(frame.status, kAlacOk);
    EXPECT_EQ(frame.pcm16, (std::vector<int16_t>{1, 0, 2, 0, -3}));
}

}  // namespace
