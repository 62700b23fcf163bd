#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "alac/Predictor.h"
#include "alac_core/RandomInputs.h"

namespace {

constexpr int32_t kSentinel = 0x5A5A5A5A;

struct Block {
    std::vector<int32_t> output;  // count entries, then guard entries
    std::vector<int16_t> coefs;   // the whole table, kTableSize entries
};

// The ways a block is made: the plain loop, and UnpredictBlock through the
// portable kernels and through the kernels chosen for this processor (the
// same two where it has no faster ones). The random blocks check the
// portable kernels against the plain loop; KernelLevelTest.cpp checks every
// kernel level against the portable kernels on the same kinds of block.
enum class Way { Reference, Portable, Selected };

const AlacKernels& KernelsOf(Way way) { return way == Way::Portable ? PortableKernels() : Kernels(); }

const char* NameOf(Way way) {
    return way == Way::Reference ? "reference" : way == Way::Portable ? "portable" : "selected";
}

void Unpredict(Way way, const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs,
               int32_t coefCount, int32_t chanBits, int32_t quantShift) {
    if (way == Way::Reference) {
        UnpredictBlockReference(residuals, output, count, coefs, coefCount, chanBits, quantShift);
    } else {
        UnpredictBlock(residuals, output, count, coefs, coefCount, chanBits, quantShift, KernelsOf(way));
    }
}

Block RunBlock(Way way, const std::vector<int32_t>& residuals, std::vector<int16_t> coefs, int32_t coefCount,
               int32_t chanBits, int32_t quantShift) {
    coefs.resize(kTableSize, int16_t(0x1234));
    Block block{std::vector<int32_t>(residuals.size() + 4, kSentinel), coefs};
    Unpredict(way, residuals.data(), block.output.data(), int32_t(residuals.size()), block.coefs.data(),
              coefCount, chanBits, quantShift);
    return block;
}

struct PredictCase {
    const char* name;
    std::vector<int32_t> residuals;
    std::vector<int16_t> coefs;
    int32_t coefCount;
    int32_t chanBits;
    int32_t quantShift;
    std::vector<int32_t> output;      // count entries; a sentinel marks one left unwritten
    std::vector<int16_t> finalCoefs;  // the first coefCount entries; the rest stay untouched
};

class PredictorCases : public testing::TestWithParam<PredictCase> {};

TEST_P(PredictorCases, GiveTheSamplesAndFinalCoefficients) {
    const PredictCase& c = GetParam();
    for (Way way : {Way::Reference, Way::Portable, Way::Selected}) {
        Block block = RunBlock(way, c.residuals, c.coefs, c.coefCount, c.chanBits, c.quantShift);
        std::vector<int32_t> expected = c.output;
        expected.resize(expected.size() + 4, kSentinel);
        EXPECT_EQ(block.output, expected) << NameOf(way);
        std::vector<int16_t> expectedCoefs = c.finalCoefs;
        expectedCoefs.resize(kTableSize, int16_t(0x1234));
        EXPECT_EQ(block.coefs, expectedCoefs) << NameOf(way);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PredictorCases,
    testing::Values(
        // Both coefficients move at sample 5 (to 3, 0) and back at sample 6.
        PredictCase{"TwoCoefficients",
                    {10, 2, 3, 0, 0, 5, -4},
                    {2, -1},
                    2,
                    16,
                    0,
                    {10, 12, 15, 18, 21, 29, 47},
                    {2, -1}},
        // Through 9, -3: the positive walk floors |delta| / 4, the negative
        // one rounds it up.
        PredictCase{"TwoCoefficientsShift2",
                    {10, 2, 3, 0, 0, 5, -4},
                    {8, -4},
                    2,
                    16,
                    2,
                    {10, 12, 15, 18, 21, 29, 37},
                    {8, -4}},
        // e = 1 is spent by the first step, so coefficient 0 keeps its value.
        PredictCase{"WalkStopsOnceTheErrorIsSpent",
                    {10, 2, 3, 0, 0, 1, -4},
                    {2, -1},
                    2,
                    16,
                    0,
                    {10, 12, 15, 18, 21, 25, 28},
                    {1, -1}},
        PredictCase{"IncreaseWrapsTo-32768", {10, -5, -1}, {32767}, 1, 16, 0, {10, 5, -32754}, {-32768}},
        PredictCase{"DecreaseWrapsTo32767", {10, -5, 1}, {-32768}, 1, 16, 0, {10, 5, -32757}, {32767}},
        PredictCase{"RunningSumWraps", {32767, 1, 1}, {}, 31, 16, 0, {32767, -32768, -32767}, {}},
        PredictCase{"RunningSumLeavesFirstSampleUnreduced", {40000, 1}, {}, 31, 16, 0, {40000, -25535}, {}},
        PredictCase{"CopyIsNotReduced", {40000, 70000, -1}, {}, 0, 16, 0, {40000, 70000, -1}, {}},
        PredictCase{"WarmUpOnlyWhenShort", {1, 2}, {5, 5, 5, 5, 5}, 5, 16, 0, {1, 3}, {5, 5, 5, 5, 5}},
        PredictCase{"WidthOutOfRangeGivesZeros", {7, 1, 2}, {}, 31, 33, 0, {7, 0, 0}, {}},
        PredictCase{"EmptyBlock", {}, {1, 2, 3, 4}, 4, 16, 0, {}, {1, 2, 3, 4}},
        PredictCase{"CoefCountBeyondTheFieldWritesNothing",
                    {1, 2, 3},
                    {},
                    32,
                    16,
                    0,
                    {kSentinel, kSentinel, kSentinel},
                    {}},
        PredictCase{"ShiftOf32WritesNothing",
                    {1, 2, 3},
                    {1},
                    1,
                    16,
                    32,
                    {kSentinel, kSentinel, kSentinel},
                    {1}}),
    [](const testing::TestParamInfo<PredictCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-') ch = 'm';
        return name;
    });

TEST(ReduceToWidth, KeepsTheLowBitsSignExtended) {
    struct Case {
        int32_t value;
        int32_t chanBits;
        int32_t expected;
    };
    for (const Case& c :
         {Case{40001, 16, -25535}, Case{0x7FFF, 16, 0x7FFF}, Case{0x8000, 16, -32768}, Case{0xFFFFFF, 24, -1},
          Case{1, 1, -1}, Case{2, 1, 0}, Case{0x12345678, 32, 0x12345678}, Case{INT_MIN, 32, INT_MIN},
          Case{INT_MIN, 31, 0}, Case{5, 0, 0}, Case{5, 33, 0}, Case{5, -3, 0}})
        EXPECT_EQ(ReduceToWidth(c.value, c.chanBits), c.expected)
            << c.value << " to " << c.chanBits << " bits";
}

// The same with the residuals in the output array, as the frame decoder
// passes them.
Block RunBlockInPlace(Way way, const std::vector<int32_t>& residuals, std::vector<int16_t> coefs,
                      int32_t coefCount, int32_t chanBits, int32_t quantShift) {
    coefs.resize(kTableSize, int16_t(0x1234));
    Block block{residuals, coefs};
    block.output.resize(residuals.size() + 4, kSentinel);
    Unpredict(way, block.output.data(), block.output.data(), int32_t(residuals.size()), block.coefs.data(),
              coefCount, chanBits, quantShift);
    return block;
}

Block RunReference(const ChannelInput& c) {
    return RunBlock(Way::Reference, c.residuals, c.coefs, c.coefCount, c.chanBits, c.quantShift);
}

// The portable kernels (the fixed-order loops) and the dispatch for every
// other count against the plain loop, with separate and shared residual and
// output arrays: random blocks
// of every length class, with residuals from tiny to full-range,
// coefficients near the 16-bit limits and widths including the out-of-range
// 33. Residuals of magnitude 2^30 and 2^30 + 1, 25- and 26-bit widths and
// coefficients that reach 32767 within the block sit on both sides of the
// bounds inside which the lane walk is used (KernelLevelTest.cpp runs the
// same blocks through every kernel level).
TEST(UnpredictBlock, MatchesTheReferenceOnRandomBlocks) {
    RandomBlocks random(4096);
    for (int seed = 0; seed < 6000; ++seed) {
        const int32_t coefCount = random.PickCoefCount();
        const int32_t count = random.PickCount(coefCount);
        const ChannelInput c = random.Channel(coefCount, count);
        const Block plain = RunReference(c);
        const Way way = Way::Portable;
        const Block fast = RunBlock(way, c.residuals, c.coefs, coefCount, c.chanBits, c.quantShift);
        const Block inPlace = RunBlockInPlace(way, c.residuals, c.coefs, coefCount, c.chanBits, c.quantShift);
        for (const Block* block : {&fast, &inPlace}) {
            ASSERT_EQ(block->output, plain.output) << NameOf(way) << ", seed " << seed << ", " << coefCount
                                                   << " coefficients, " << count << " samples";
            ASSERT_EQ(block->coefs, plain.coefs) << NameOf(way) << ", seed " << seed << ", " << coefCount
                                                 << " coefficients, " << count << " samples";
        }
    }
}

// A pair's channels through UnpredictBlockPair with the portable kernels,
// each against the plain loop, in place as the frame decoder does it and
// with residuals apart: same and different coefficient counts and (one seed
// in four) pairs of 6 coefficients of the same width, half of them of the
// same shift. KernelLevelTest.cpp runs the same pairs through each level's
// lanes, where one channel, both or neither can take them.
TEST(UnpredictBlockPair, MakesEachChannelAsThePlainLoop) {
    RandomBlocks random(2);
    for (int seed = 0; seed < 4000; ++seed) {
        const PairInput pair = RandomPair(random, {6});
        const Block plain[2] = {RunReference(pair.channels[0]), RunReference(pair.channels[1])};
        const Way way = Way::Portable;
        const PairMade made = MakePair(pair, 4, kSentinel, KernelsOf(way));
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(made.channels[k].output, plain[k].output)
                << NameOf(way) << ", seed " << seed << ", channel " << k
                << (pair.inPlace ? ", in place" : "");
            ASSERT_EQ(made.channels[k].coefs, plain[k].coefs)
                << NameOf(way) << ", seed " << seed << ", channel " << k
                << (pair.inPlace ? ", in place" : "");
        }
    }
}

// Blocks built to go wrong in a walk that lets a value wrap (WrapCases).
TEST(UnpredictBlock, MatchesTheReferenceWhereValuesWrap) {
    for (const WrapCase& c : WrapCases()) {
        const ChannelInput& in = c.input;
        const Block plain = RunReference(in);
        const Way way = Way::Portable;
        const Block fast = RunBlock(way, in.residuals, in.coefs, in.coefCount, in.chanBits, in.quantShift);
        EXPECT_EQ(fast.output, plain.output) << c.name << ", " << NameOf(way);
        EXPECT_EQ(fast.coefs, plain.coefs) << c.name << ", " << NameOf(way);
    }
}

}  // namespace
