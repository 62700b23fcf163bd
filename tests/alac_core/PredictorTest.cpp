#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "alac/Predictor.h"

namespace {

constexpr int32_t kSentinel = 0x5A5A5A5A;
constexpr int32_t kTableSize = 32;  // coefficient tables as the frame decoder holds them

struct Block {
    std::vector<int32_t> output;  // count entries, then guard entries
    std::vector<int16_t> coefs;   // the whole table, kTableSize entries
};

// The ways a block is made: the plain loop, and UnpredictBlock through the
// portable kernels and through the kernels chosen for this processor (the
// same two where it has no faster ones).
enum class Way { Reference, Portable, Selected };

constexpr Way kKernelWays[] = {Way::Portable, Way::Selected};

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

// One channel's predictor input.
struct ChannelInput {
    std::vector<int32_t> residuals;
    std::vector<int16_t> coefs;
    int32_t coefCount;
    int32_t chanBits;
    int32_t quantShift;
};

class RandomBlocks {
public:
    explicit RandomBlocks(uint32_t seed) : random_(seed) {}

    int32_t Pick(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random_);
    }

    int32_t PickCoefCount() {
        const int32_t coefCounts[] = {4, 8, 4, 8, 6, 6, 0, 1, 2, 3, 5, 7, 9, 16, 30, 31};
        return coefCounts[Pick(0, 15)];
    }

    // Every length class around the warm-up, short blocks and whole frames.
    int32_t PickCount(int32_t coefCount) {
        const int32_t countKinds[] = {
            0, 1, 2, coefCount, coefCount + 1, coefCount + 2, coefCount + 3, Pick(1, 40), Pick(1, 4096)};
        return countKinds[Pick(0, 8)];
    }

    ChannelInput Channel(int32_t coefCount, int32_t count) {
        ChannelInput c{std::vector<int32_t>(size_t(count > 0 ? count : 0)), std::vector<int16_t>(kTableSize),
                       coefCount, 0, 0};
        const int32_t widthKinds[] = {16, 17, 24, 25, 26, 28, 32, 33, Pick(1, 32)};
        c.chanBits = widthKinds[Pick(0, 8)];
        c.quantShift = Pick(0, 3) == 0 ? Pick(16, 31) : Pick(0, 15);
        const int32_t spread =
            std::vector<int32_t>{3, 200, 40000, 1 << 30, (1 << 30) + 1, INT_MAX}[Pick(0, 5)];
        // near-silence: the lanes give way to the fixed-order loop when
        // more than two thirds of the residuals are zero
        const int32_t zeroShare = std::vector<int32_t>{0, 0, 0, 60, 67, 75}[Pick(0, 5)];
        for (int32_t& r : c.residuals) r = Pick(0, 99) < zeroShare ? 0 : Pick(-spread, spread);
        const int coefKind = Pick(0, 3);
        // kind 3: as large as a block of this length can take without any
        // coefficient passing 32767, or one more
        const int32_t roomy = 32767 - count + Pick(0, 1);
        for (int16_t& coef : c.coefs)
            coef = int16_t(coefKind == 0   ? Pick(-1500, 1500)
                           : coefKind == 1 ? Pick(-32768, 32767)
                           : coefKind == 2 ? (Pick(0, 1) ? 32767 - Pick(0, 2) : -32768 + Pick(0, 2))
                                           : (Pick(0, 1) ? roomy : -roomy));
        return c;
    }

private:
    std::mt19937 random_;
};

Block RunReference(const ChannelInput& c) {
    return RunBlock(Way::Reference, c.residuals, c.coefs, c.coefCount, c.chanBits, c.quantShift);
}

// The fast paths (the fixed-order loops, and the lane walk on processors
// that have it) and the dispatch for every other count against the plain
// loop, with separate and shared residual and output arrays: random blocks
// of every length class, with residuals from tiny to full-range,
// coefficients near the 16-bit limits and widths including the out-of-range
// 33. Residuals of magnitude 2^30 and 2^30 + 1, 25- and 26-bit widths and
// coefficients that reach 32767 within the block sit on both sides of the
// bounds inside which the lane walk is used.
TEST(UnpredictBlock, MatchesTheReferenceOnRandomBlocks) {
    RandomBlocks random(4096);
    for (int seed = 0; seed < 6000; ++seed) {
        const int32_t coefCount = random.PickCoefCount();
        const int32_t count = random.PickCount(coefCount);
        const ChannelInput c = random.Channel(coefCount, count);
        const Block plain = RunReference(c);
        for (Way way : kKernelWays) {
            const Block fast = RunBlock(way, c.residuals, c.coefs, coefCount, c.chanBits, c.quantShift);
            const Block inPlace =
                RunBlockInPlace(way, c.residuals, c.coefs, coefCount, c.chanBits, c.quantShift);
            for (const Block* block : {&fast, &inPlace}) {
                ASSERT_EQ(block->output, plain.output)
                    << NameOf(way) << ", seed " << seed << ", " << coefCount << " coefficients, " << count
                    << " samples";
                ASSERT_EQ(block->coefs, plain.coefs) << NameOf(way) << ", seed " << seed << ", " << coefCount
                                                     << " coefficients, " << count << " samples";
            }
        }
    }
}

// A pair's channels made side by side, each against the plain loop, in
// place as the frame decoder does it and with residuals apart: same and
// different coefficient counts, pairs where only one channel, or neither,
// can take the lanes, and (one seed in four) pairs of 6 coefficients of the
// same width, half of them of the same shift, which share their lane
// registers where the processor has such a loop.
TEST(UnpredictBlockPair, MakesEachChannelAsThePlainLoop) {
    RandomBlocks random(2);
    for (int seed = 0; seed < 4000; ++seed) {
        const bool sharedShape = random.Pick(0, 3) == 0;
        const int32_t firstCount = sharedShape ? 6 : random.PickCoefCount();
        const int32_t secondCount = sharedShape || random.Pick(0, 1) ? firstCount : random.PickCoefCount();
        const int32_t count = random.PickCount(std::max(firstCount, secondCount));
        ChannelInput channels[2] = {random.Channel(firstCount, count), random.Channel(secondCount, count)};
        if (sharedShape || random.Pick(0, 1)) channels[1].chanBits = channels[0].chanBits;
        if (sharedShape && random.Pick(0, 1)) channels[1].quantShift = channels[0].quantShift;
        const bool inPlace = random.Pick(0, 1) != 0;
        const Block plain[2] = {RunReference(channels[0]), RunReference(channels[1])};
        for (Way way : kKernelWays) {
            Block made[2];
            PredictorBlock blocks[2];
            for (int k = 0; k < 2; ++k) {
                made[k].output = inPlace ? channels[k].residuals : std::vector<int32_t>{};
                made[k].output.resize(size_t(count > 0 ? count : 0) + 4, kSentinel);
                made[k].coefs = channels[k].coefs;
                const int32_t* residuals = inPlace ? made[k].output.data() : channels[k].residuals.data();
                blocks[k] = PredictorBlock{residuals,
                                           made[k].output.data(),
                                           made[k].coefs.data(),
                                           channels[k].coefCount,
                                           channels[k].chanBits,
                                           channels[k].quantShift};
            }
            UnpredictBlockPair(blocks[0], blocks[1], count, KernelsOf(way));
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(made[k].output, plain[k].output)
                    << NameOf(way) << ", seed " << seed << ", channel " << k << (inPlace ? ", in place" : "");
                ASSERT_EQ(made[k].coefs, plain[k].coefs)
                    << NameOf(way) << ", seed " << seed << ", channel " << k << (inPlace ? ", in place" : "");
            }
        }
    }
}

// Blocks built to go wrong in a walk that lets a value wrap: the plain loop
// wraps the 16-bit coefficients and the running e, and the fast paths must
// do the same.
TEST(UnpredictBlock, MatchesTheReferenceWhereValuesWrap) {
    struct WrapCase {
        const char* name;
        ChannelInput input;
    };
    const int32_t count = 3000;
    // A slow rise with positive residuals moves every coefficient up by one
    // per sample, so these pass 32767 a few samples before the end.
    const int16_t nearTop = int16_t(32767 - count + 12);
    std::vector<int32_t> rise(count, 1);
    // Alternating full-scale 28-bit samples give differences near 2^28 whose
    // weighted sum over the window passes 2^31.
    std::vector<int32_t> swing(count);
    for (int32_t j = 0; j < count; ++j) swing[j] = (j % 2 ? 1 : -1) * ((1 << 27) - 1 - j % 5);
    std::vector<int32_t> withMin(count, 3);
    withMin[count / 2] = INT_MIN;
    const WrapCase cases[] = {
        {"coefficients pass 32767", {rise, std::vector<int16_t>(8, nearTop), 6, 25, 31}},
        {"coefficients pass 32767, 2 of them", {rise, {nearTop, nearTop}, 2, 17, 31}},
        {"window sums pass 2^31", {swing, {100, -20, 7, 3, -1, 0, 5, 9}, 8, 28, 0}},
        {"an INT_MIN residual", {withMin, {300, -200, 50, 10}, 4, 17, 9}},
    };
    for (const WrapCase& c : cases) {
        const ChannelInput& in = c.input;
        const Block plain = RunReference(in);
        for (Way way : kKernelWays) {
            const Block fast =
                RunBlock(way, in.residuals, in.coefs, in.coefCount, in.chanBits, in.quantShift);
            EXPECT_EQ(fast.output, plain.output) << c.name << ", " << NameOf(way);
            EXPECT_EQ(fast.coefs, plain.coefs) << c.name << ", " << NameOf(way);
        }
    }
}

}  // namespace
