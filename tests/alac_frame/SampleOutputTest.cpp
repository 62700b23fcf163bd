/*
 * Checks how decoded channel samples become interleaved 16-bit or float output. Two tables hold
 * hand-computed cases, which one test each runs through WriteSingleChannel and WriteChannelPair,
 * once per output format. The later tests call the writers directly to pin down where elements
 * land in a frame, how carried low bits are ordered, what a zero count does and which channels
 * ZeroChannels clears. One test needs no expected numbers: it compares two ways of writing the
 * same random samples. The tests share only constant tables, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "alac/SampleOutput.h"

namespace {

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// One sample with its expected result in both formats. The sample is the value before low bits are
// merged, so with shift 8 a sample of -2 and low byte 0xFF form -2 * 256 + 255 = -257.
struct SingleCase {
    std::string name;
    uint32_t bitDepth;
    int32_t sample;
    uint16_t low;    // used when shift is not 0
    uint32_t shift;  // 0, 8 or 16
    // The merged value brought to 16 bits: shifted right above 16 bits of depth (20-bit 0x7FFF0 >>
    // 4 = 0x7FFF), shifted left below it (8-bit 64 << 8 = 16384).
    int16_t want16;
    float wantFloat;
};

// Worked examples of the conversion and of merging carried low bits.
const std::vector<SingleCase> kSingleCases = {
    {"24-bit positive", 24, 25600, 0, 0, 100, 25600.0f / 8388608.0f},
    {"24-bit negative", 24, -25600, 0, 0, -100, -25600.0f / 8388608.0f},
    {"24-bit -1 stays -1", 24, -1, 0, 0, -1, -1.0f / 8388608.0f},
    {"16-bit half scale", 16, 16384, 0, 0, 16384, 0.5f},
    {"16-bit most negative", 16, -32768, 0, 0, -32768, -1.0f},
    {"20-bit drops 4 bits", 20, 0x7FFF0, 0, 0, 0x7FFF, 0x7FFF0 / 524288.0f},
    {"32-bit half scale", 32, 1 << 30, 0, 0, 16384, 0.5f},
    {"32-bit most negative", 32, kMin32, 0, 0, -32768, -1.0f},
    {"shift 8 merges low byte", 16, -2, 0xFF, 8, -257, -257.0f / 32768.0f},
    {"shift 16 merges low half", 32, -2, 0x8001, 16, -2, float(int32_t(0xFFFE8001)) / 2147483648.0f},
    {"bits above 31 are lost", 32, 0x12345, 0x0001, 16, 0x2345, float(0x23450001) / 2147483648.0f},
    // Below 16 bits the 16-bit output takes the same scale as the float one.
    {"8-bit scaled up", 8, -128, 0, 0, -32768, -1.0f},
    {"8-bit positive scaled up", 8, 64, 0, 0, 16384, 0.5f},
    {"1-bit", 1, -1, 0, 0, -32768, -1.0f},
};

TEST(WriteSingleChannel, ConvertsAndMergesLowBits) {
    for (const SingleCase& c : kSingleCases) {
        SCOPED_TRACE(c.name);
        // The same sample twice, so that the second output also proves the step from one sample to
        // the next.
        const int32_t samples[2] = {c.sample, c.sample};
        const uint16_t lows[2] = {c.low, c.low};
        // Null whenever shift is 0, so a row's low value plays no part there.
        const uint16_t* lowBits = c.shift != 0 ? lows : nullptr;
        int16_t out16[2] = {0, 0};
        WriteSingleChannel(out16, false, 0, 1, 2, c.bitDepth, samples, lowBits, c.shift);
        EXPECT_EQ(out16[0], c.want16);
        EXPECT_EQ(out16[1], c.want16);
        float outFloat[2] = {0, 0};
        WriteSingleChannel(outFloat, true, 0, 1, 2, c.bitDepth, samples, lowBits, c.shift);
        // Exact comparison is sound because the scale is a power of two: only the conversion of a
        // wide integer to float can round, and the expected value rounds the same way.
        EXPECT_EQ(outFloat[0], c.wantFloat);
        EXPECT_EQ(outFloat[1], c.wantFloat);
    }
}

struct PairCase {
    std::string name;
    uint32_t bitDepth;
    int32_t u, v;
    // May be 32 or more, where a plain C++ shift of a 32-bit value is undefined. The expected
    // result is then the product's sign: -12 leaves -1, and 12 leaves 0.
    uint32_t mixShift;
    // With weight 0 the pair is not mixed, so u and v are the two channels themselves; any other
    // weight means they must be unmixed.
    int32_t mixWeight;
    uint16_t lowL, lowR;
    uint32_t shift;
    int32_t wantL, wantR;  // before conversion
};

// The expected values follow left = u + v - ((mixWeight * v) >> mixShift) and right = left - v,
// with low bits merged afterwards. For u 10, v 4, shift 1 and weight 2 the term is 8 >> 1 = 4,
// giving 10 and 6. With weight -3 and shift 40 the term is -1, giving 15 and 11.
const std::vector<PairCase> kPairCases = {
    {"unmix", 16, 10, 4, 1, 2, 0, 0, 0, 10, 6},
    {"weight 0 ignores mixShift", 16, 10, 4, 200, 0, 0, 0, 0, 10, 4},
    {"weight 0 with shift 8", 16, 10, -4, 3, 0, 0x01, 0xFE, 8, 0x0A01, -4 * 256 + 0xFE},
    {"weight 0 with shift 16", 32, 1, -1, 0, 0, 0x1234, 0xFFFF, 16, 0x11234, -1},
    {"unmix with shift 8", 16, 10, 4, 1, 2, 0x80, 0x7F, 8, 10 * 256 + 0x80, 6 * 256 + 0x7F},
    {"unmix with shift 16", 32, -3, 1, 0, 1, 0x0001, 0x0002, 16, -3 * 65536 + 1, -4 * 65536 + 2},
    {"negative product, mixShift 40", 16, 10, 4, 40, -3, 0, 0, 0, 15, 11},
    {"negative product, mixShift 32", 16, 10, 4, 32, -3, 0, 0, 0, 15, 11},
    {"positive product, mixShift 32", 16, 10, 4, 32, 3, 0, 0, 0, 14, 10},
    {"mixShift 31 keeps the sign too", 16, 10, 4, 31, -3, 0, 0, 0, 15, 11},
    // Sums and products wrap at 32 bits.
    {"sum wraps", 32, kMax32, kMax32, 1, 1, 0, 0, 0, int32_t(0xBFFFFFFF), 0x40000000},
    {"product wraps to 0", 32, 5, kMin32, 0, -128, 0, 0, 0, int32_t(5u + 0x80000000u), 5},
};

// Needs a bitDepth of at least 16, since the unsigned difference would otherwise wrap to a huge
// shift count. The pair table uses only 16 and 32.
int16_t To16(int32_t value, uint32_t bitDepth) { return int16_t(value >> (bitDepth - 16)); }

TEST(WriteChannelPair, UnmixesMergesAndConverts) {
    for (const PairCase& c : kPairCases) {
        SCOPED_TRACE(c.name);
        const int32_t u[1] = {c.u};
        const int32_t v[1] = {c.v};
        const uint16_t lows[2] = {c.lowL, c.lowR};
        const uint16_t* lowBits = c.shift != 0 ? lows : nullptr;
        int16_t out16[2] = {0, 0};
        WriteChannelPair(out16, false, 0, 2, 1, c.bitDepth, u, v, c.mixShift, c.mixWeight, lowBits, c.shift);
        EXPECT_EQ(out16[0], To16(c.wantL, c.bitDepth));
        EXPECT_EQ(out16[1], To16(c.wantR, c.bitDepth));
        float outFloat[2] = {0, 0};
        WriteChannelPair(outFloat, true, 0, 2, 1, c.bitDepth, u, v, c.mixShift, c.mixWeight, lowBits,
                         c.shift);
        // The shift is done on an unsigned 1 because a depth of 32 needs 2^31, which int32_t
        // cannot hold.
        const float scale = 1.0f / float(uint32_t{1} << (c.bitDepth - 1));
        EXPECT_EQ(outFloat[0], float(c.wantL) * scale);
        EXPECT_EQ(outFloat[1], float(c.wantR) * scale);
    }
}

// A 3-channel frame written as single + pair: each element lands at its
// positions with the frame's stride and leaves the others alone.
TEST(SampleOutput, ElementsLandAtTheirPositionsWithTheFrameStride) {
    const int32_t single[2] = {1, 2};
    const int32_t u[2] = {10, 20};
    const int32_t v[2] = {-10, -20};
    // 99 marks slots that no call has written yet, so a stray write to another channel shows up.
    std::vector<int16_t> out(3 * 2, 99);
    // Weight 0 passes u and v straight through, which leaves only the placement under test:
    // positions 1 and 2 of each group of 3.
    WriteChannelPair(out.data(), false, 1, 3, 2, 16, u, v, 0, 0, nullptr, 0);
    EXPECT_EQ(out, (std::vector<int16_t>{99, 10, -10, 99, 20, -20}));
    WriteSingleChannel(out.data(), false, 0, 3, 2, 16, single, nullptr, 0);
    EXPECT_EQ(out, (std::vector<int16_t>{1, 10, -10, 2, 20, -20}));

    std::vector<float> outFloat(3 * 2, 99.0f);
    WriteSingleChannel(outFloat.data(), true, 2, 3, 2, 16, single, nullptr, 0);
    EXPECT_EQ(outFloat, (std::vector<float>{99, 99, 1 / 32768.0f, 99, 99, 2 / 32768.0f}));
}

// Low bits of a pair alternate first/second channel per sample frame.
TEST(WriteChannelPair, TakesLowBitsInFramePairs) {
    const int32_t u[2] = {1, 2};
    const int32_t v[2] = {3, 4};
    const uint16_t lows[4] = {0xA, 0xB, 0xC, 0xD};
    int16_t out[4] = {};
    WriteChannelPair(out, false, 0, 2, 2, 24, u, v, 0, 0, lows, 8);
    EXPECT_EQ(out[0], 1);  // (1 << 8 | 0xA) >> 8
    const int32_t single[2] = {1, 2};
    float outFloat[2] = {};
    // A single channel takes one low value per sample, so its second sample gets 0xB, whereas the
    // pair below gives 0xB to the second channel of its first frame.
    WriteSingleChannel(outFloat, true, 0, 1, 2, 16, single, lows, 8);
    EXPECT_EQ(outFloat[0], float(0x10A) / 32768.0f);
    EXPECT_EQ(outFloat[1], float(0x20B) / 32768.0f);
    float pairFloat[4] = {};
    WriteChannelPair(pairFloat, true, 0, 2, 2, 16, u, v, 0, 0, lows, 8);
    EXPECT_EQ(pairFloat[0], float(0x10A) / 32768.0f);
    EXPECT_EQ(pairFloat[1], float(0x30B) / 32768.0f);
    EXPECT_EQ(pairFloat[2], float(0x20C) / 32768.0f);
    EXPECT_EQ(pairFloat[3], float(0x40D) / 32768.0f);
}

// Where the output cannot show the carried low bits, writing the samples as
// of the smaller depth without them must give the very same output, for
// every depth, both shifts, every mix and random values (wrapping included).
TEST(SampleOutput, LowBitsLeftOutWhereTheyCannotShow) {
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 random(20261224);
    constexpr uint32_t kCount = 64;
    std::vector<int32_t> u(kCount), v(kCount);
    std::vector<uint16_t> lows(2 * kCount);
    for (uint32_t bitDepth = 1; bitDepth <= 32; ++bitDepth) {
        for (uint32_t shift : {8u, 16u}) {
            for (bool floatOutput : {false, true}) {
                // Skipped cases must include those with bitDepth not above shift, because bitDepth
                // - shift below is unsigned and has to remain a valid depth.
                if (LowBitsReachOutput(floatOutput, bitDepth, shift)) continue;
                SCOPED_TRACE(std::to_string(bitDepth) + "-bit, shift " + std::to_string(shift));
                for (uint32_t i = 0; i < kCount; ++i) {
                    u[i] = int32_t(random());
                    v[i] = int32_t(random());
                    // Masked to the width of the shift, 0xFF or 0xFFFF, so that a low value cannot
                    // spill into the sample's own bits.
                    lows[2 * i] = uint16_t(random() & ((1u << shift) - 1));
                    lows[2 * i + 1] = uint16_t(random() & ((1u << shift) - 1));
                }
                // Weight 0 covers the unmixed path; the others unmix, and 127 times a random
                // 32-bit value usually wraps.
                for (int32_t mixWeight : {0, 1, -7, 127}) {
                    std::vector<int16_t> with(2 * kCount), without(2 * kCount);
                    WriteChannelPair(with.data(), false, 0, 2, kCount, bitDepth, u.data(), v.data(), 3,
                                     mixWeight, lows.data(), shift);
                    // At 24 bits with shift 8, merging moves a sample up 8 bits and conversion
                    // moves it down 8 again, so writing it as 16-bit without low bits must match.
                    WriteChannelPair(without.data(), false, 0, 2, kCount, bitDepth - shift, u.data(),
                                     v.data(), 3, mixWeight, nullptr, 0);
                    EXPECT_EQ(with, without) << "mixWeight " << mixWeight;
                }
                std::vector<int16_t> with(kCount), without(kCount);
                WriteSingleChannel(with.data(), false, 0, 1, kCount, bitDepth, u.data(), lows.data(), shift);
                WriteSingleChannel(without.data(), false, 0, 1, kCount, bitDepth - shift, u.data(), nullptr,
                                   0);
                EXPECT_EQ(with, without);
            }
        }
    }
    // The common 24-bit layout is among the cases checked above.
    EXPECT_FALSE(LowBitsReachOutput(false, 24, 8));
}

TEST(SampleOutput, CountZeroWritesNothing) {
    const int32_t samples[1] = {5};
    int16_t out[2] = {7, 7};
    WriteSingleChannel(out, false, 0, 2, 0, 16, samples, nullptr, 0);
    // Weight 1 takes the unmixing path, so that path is also shown to respect a count of 0.
    WriteChannelPair(out, false, 0, 2, 0, 16, samples, samples, 0, 1, nullptr, 0);
    ZeroChannels(out, false, 0, 2, 0);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 7);
}

TEST(ZeroChannels, ClearsTheChannelsFromFirstOn) {
    std::vector<int16_t> out(4 * 2, 5);
    // First channel 2 of 4 over 2 frames clears indices 2, 3, 6 and 7.
    ZeroChannels(out.data(), false, 2, 4, 2);
    EXPECT_EQ(out, (std::vector<int16_t>{5, 5, 0, 0, 5, 5, 0, 0}));
    std::vector<float> outFloat(3 * 2, 5.0f);
    ZeroChannels(outFloat.data(), true, 1, 3, 2);
    EXPECT_EQ(outFloat, (std::vector<float>{5, 0, 0, 5, 0, 0}));
    // Negative zero compares equal to zero, so the vector comparison alone would not notice a
    // wrong sign.
    EXPECT_FALSE(std::signbit(outFloat[1]));
}

}  // namespace
