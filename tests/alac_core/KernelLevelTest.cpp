// Each kernel level the build has, checked against the portable kernels as
// dav1d's checkasm checks its assembly: the level's table is built in this
// process (BuildKernelTable), each of its kernels runs on the same random
// input as the portable one, and everything it leaves is compared: output
// buffers with guard entries after them, the predictor's final coefficients
// and samples (the state the next block starts from), the residual
// decoder's status and reader position after each channel of a packet.
// A kernel is checked at the level that brings it in; a level that keeps
// the one of the level below skips that check, and levels above the
// processor's are skipped with a note (NEON on a Cortex-R5F). Every level
// the processor has is checked, also those above the one the library
// chooses (the NEON lanes on a Cortex-A9, which runs the NEON output level). The portable
// kernels themselves are checked against the plain loops in
// PredictorTest.cpp and ResidualDecoderTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "alac/Kernels.h"
#include "alac/Predictor.h"
#include "alac/ResidualDecoder.h"
#include "alac/SampleOutput.h"
#include "alac_core/CoreTestSupport.h"
#include "alac_core/RandomInputs.h"

namespace {

constexpr int32_t kSentinel = 0x5A5A5A5A;
constexpr int32_t kGuard = 4;

std::vector<KernelLevel> LevelsAbovePortable() {
    const KernelLevelList built = BuiltKernelLevels();
    return std::vector<KernelLevel>(built.levels + 1, built.levels + built.count);
}

class KernelLevels : public testing::TestWithParam<KernelLevel> {
protected:
    void SetUp() override {
        const KernelLevel level = GetParam();
        if (level > HighestKernelLevel())
            GTEST_SKIP() << "this processor has no " << KernelLevelName(level) << " kernels";
        ASSERT_TRUE(BuildKernelTable(level, &kernels_));
        const KernelLevelList built = BuiltKernelLevels();
        for (int32_t i = 1; i < built.count; ++i)
            if (built.levels[i] == level) belowLevel_ = built.levels[i - 1];
        ASSERT_TRUE(BuildKernelTable(belowLevel_, &below_));
    }

    // The tables whose predictor this level brings in: its fixed-order
    // loops alone (the lanes taken out), and with its lanes.
    std::vector<AlacKernels> PredictorTables() const {
        std::vector<AlacKernels> tables;
        if (kernels_.fixedOrder != below_.fixedOrder) {
            tables.push_back(kernels_);
            tables.back().lanes = LaneKernels{nullptr, nullptr, nullptr};
        }
        if (kernels_.lanes.apply != below_.lanes.apply) tables.push_back(kernels_);
        return tables;
    }

    // Whether the kernel is the one of the level below, which its own
    // level checks (or the portable one).
    bool Kept(bool same) const {
        if (same) std::cout << "  keeps the " << KernelLevelName(belowLevel_) << " level's kernel\n";
        return same;
    }

    AlacKernels kernels_{};
    AlacKernels below_{};
    KernelLevel belowLevel_ = KernelLevel::kPortable;
};

// A block's samples with guard entries after them, and its whole
// coefficient table.
struct Made {
    std::vector<int32_t> output;
    std::vector<int16_t> coefs;
};

Made MakeBlock(const ChannelInput& in, bool inPlace, const AlacKernels& kernels) {
    const size_t count = in.residuals.size();
    Made made{inPlace ? in.residuals : std::vector<int32_t>{}, in.coefs};
    made.output.resize(count + kGuard, kSentinel);
    made.coefs.resize(kTableSize, int16_t(0x1234));
    const int32_t* residuals = inPlace ? made.output.data() : in.residuals.data();
    UnpredictBlock(residuals, made.output.data(), int32_t(count), made.coefs.data(), in.coefCount,
                   in.chanBits, in.quantShift, kernels);
    return made;
}

void ExpectSameBlock(const ChannelInput& in, const AlacKernels& kernels, const std::string& what) {
    for (bool inPlace : {false, true}) {
        const Made want = MakeBlock(in, inPlace, PortableKernels());
        const Made got = MakeBlock(in, inPlace, kernels);
        ASSERT_EQ(got.output, want.output) << what << (inPlace ? ", in place" : "");
        ASSERT_EQ(got.coefs, want.coefs) << what << (inPlace ? ", in place" : "");
    }
}

// Random blocks of every length class, coefficient count and width, with
// residuals from tiny to full-range and coefficients near the 16-bit
// limits (both sides of every bound a fast loop has), and the blocks made
// to wrap.
TEST_P(KernelLevels, PredictorMatchesThePortableOne) {
    if (Kept(PredictorTables().empty())) return;
    for (const AlacKernels& kernels : PredictorTables()) {
        const char* lanes = kernels.lanes.apply != nullptr ? "with lanes" : "without lanes";
        RandomBlocks random(4096);
        for (int seed = 0; seed < 6000; ++seed) {
            const int32_t coefCount = random.PickCoefCount();
            const int32_t count = random.PickCount(coefCount);
            const ChannelInput in = random.Channel(coefCount, count);
            ExpectSameBlock(in, kernels,
                            std::string(lanes) + ", seed " + std::to_string(seed) + ", " +
                                std::to_string(coefCount) + " coefficients, " + std::to_string(count) +
                                " samples");
            if (HasFatalFailure()) return;
        }
        for (const WrapCase& c : WrapCases())
            ExpectSameBlock(c.input, kernels, std::string(lanes) + ", " + c.name);
    }
}

// A pair's channels side by side (the lanes' pair loops, and the pairs in
// shared registers, 4, 6 and 8 coefficients, where a level has them), in place
// and with residuals apart, against the portable kernels one channel at a
// time.
TEST_P(KernelLevels, PredictorPairMatchesThePortableOne) {
    if (Kept(PredictorTables().empty() && kernels_.lanes.pair == below_.lanes.pair)) return;
    RandomBlocks random(2);
    for (int seed = 0; seed < 4000; ++seed) {
        const PairInput pair = RandomPair(random, {4, 6, 8});  // the pair loops in shared registers
        const PairMade made = MakePair(pair, kGuard, kSentinel, kernels_);
        for (int k = 0; k < 2; ++k) {
            const Made want = MakeBlock(pair.channels[k], pair.inPlace, PortableKernels());
            ASSERT_EQ(made.channels[k].output, want.output)
                << "seed " << seed << ", channel " << k << (pair.inPlace ? ", in place" : "");
            ASSERT_EQ(made.channels[k].coefs, want.coefs)
                << "seed " << seed << ", channel " << k << (pair.inPlace ? ", in place" : "");
        }
    }
}

// The pair loops in shared registers make two or four sample pairs an
// iteration and enter part-way through for the pairs left over: every count
// of lane samples modulo 4, at each count they take, at the widths with a
// loop of their own (16, 17) and another, in place and apart, with residuals
// that keep every block in the lanes.
TEST_P(KernelLevels, PredictorPairLoopsEnterForEveryLeftOverCount) {
    if (Kept(kernels_.lanes.pair == below_.lanes.pair)) return;
    RandomBlocks random(7);
    for (const int32_t coefCount : {4, 6, 8}) {
        for (const int32_t chanBits : {16, 17, 21}) {
            for (int32_t extra = 1; extra <= 18; ++extra) {
                const int32_t count = coefCount + 2 + (extra + 1) / 2 + (extra > 16 ? 400 : 0);
                PairInput pair{{random.Channel(coefCount, count), random.Channel(coefCount, count)},
                               count,
                               extra % 2 == 0};
                for (ChannelInput& in : pair.channels) {
                    in.chanBits = chanBits;
                    in.quantShift = random.Pick(0, 15);
                    for (int32_t& r : in.residuals) r = random.Pick(1, 3000) * (random.Pick(0, 1) ? 1 : -1);
                    for (int32_t j = 0; j < coefCount; ++j)
                        in.coefs[size_t(j)] = int16_t(random.Pick(-900, 900));
                }
                const PairMade made = MakePair(pair, kGuard, kSentinel, kernels_);
                for (int k = 0; k < 2; ++k) {
                    const Made want = MakeBlock(pair.channels[k], pair.inPlace, PortableKernels());
                    const std::string what = std::to_string(coefCount) + " coefficients, chanBits " +
                                             std::to_string(chanBits) + ", " + std::to_string(count) +
                                             " samples, channel " + std::to_string(k) +
                                             (pair.inPlace ? ", in place" : "");
                    ASSERT_EQ(made.channels[k].output, want.output) << what;
                    ASSERT_EQ(made.channels[k].coefs, want.coefs) << what;
                }
            }
        }
    }
}

// What decoding a packet's channels one after the other leaves: each
// channel's status and values (with guard entries after them), and the
// reader after it, which the next channel starts from.
struct Channels {
    std::vector<int32_t> status;
    std::vector<std::vector<int32_t>> values;
    std::vector<uint64_t> bitsUsed;
};

Channels DecodeChannels(const ResidualInput& in, uint32_t channels, const AlacKernels& kernels) {
    PacketBuffer packet(in.bytes);
    BitReader reader = packet.Reader();
    SkipBits(reader, in.startBit);
    Channels result;
    for (uint32_t c = 0; c < channels; ++c) {
        std::vector<int32_t> out(in.count + kGuard, kSentinel);
        result.status.push_back(
            DecodeResiduals(in.params, reader, out.data(), in.count, int32_t(in.chanBits), kernels));
        result.values.push_back(out);
        result.bitsUsed.push_back(BitsConsumed(reader));
    }
    return result;
}

// Random packets of every density, decoded as one to three channels in a
// row, each starting where the one before left the reader (history and
// zero-run state carried across every value inside each).
TEST_P(KernelLevels, ResidualCodesMatchThePortableLoop) {
    if (Kept(kernels_.residualCodes == below_.residualCodes)) return;
    RandomStreams streams(20261224);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const ResidualInput in = streams.Next();
        const uint32_t channels = 1 + uint32_t(iteration % 3);
        const Channels want = DecodeChannels(in, channels, PortableKernels());
        const Channels got = DecodeChannels(in, channels, kernels_);
        ASSERT_EQ(got.status, want.status) << "iteration " << iteration;
        ASSERT_EQ(got.values, want.values) << "iteration " << iteration;
        ASSERT_EQ(got.bitsUsed, want.bitsUsed) << "iteration " << iteration;
    }
}

// The pair output on random values (wrapping sums and products included),
// every mix, stereo and wider outputs, and counts on both sides of the
// vector widths: same samples, and the other channels untouched. The pair
// sits one sample in, off 32-bit alignment, and a frame of guard samples
// follows the last frame.
TEST_P(KernelLevels, PairToInt16MatchesThePortableLoop) {
    if (Kept(kernels_.pairToInt16 == below_.pairToInt16)) return;
    std::mt19937 random(20261225);
    for (uint32_t stride : {2u, 3u, 6u}) {
        for (uint32_t count : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 4095u}) {
            for (int32_t mixWeight : {0, 1, -1, 2, 127, -128, 37}) {
                for (uint32_t mixShift : {0u, 1u, 2u, 13u, 31u, 32u, 40u, 255u}) {
                    SCOPED_TRACE("stride " + std::to_string(stride) + ", count " + std::to_string(count) +
                                 ", weight " + std::to_string(mixWeight) + ", shift " +
                                 std::to_string(mixShift));
                    std::vector<int32_t> u(count), v(count);
                    // small values as music has, then values of every size
                    const uint32_t mask = random() % 2 ? 0xFFFFu : 0xFFFFFFFFu;
                    for (uint32_t i = 0; i < count; ++i) {
                        u[i] = int32_t(random() & mask);
                        v[i] = int32_t(random() & mask);
                    }
                    std::vector<int16_t> want(size_t{count + 1} * stride + 1, 0x5A5A);
                    std::vector<int16_t> got(want);
                    PortableKernels().pairToInt16(want.data() + 1, stride, count, u.data(), v.data(),
                                                  mixShift, mixWeight);
                    kernels_.pairToInt16(got.data() + 1, stride, count, u.data(), v.data(), mixShift,
                                         mixWeight);
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

// The same for the single-channel output, mono and wider outputs.
TEST_P(KernelLevels, SingleToInt16MatchesThePortableLoop) {
    if (Kept(kernels_.singleToInt16 == below_.singleToInt16)) return;
    std::mt19937 random(20261226);
    for (uint32_t stride : {1u, 3u, 6u}) {
        for (uint32_t count : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 4095u}) {
            SCOPED_TRACE("stride " + std::to_string(stride) + ", count " + std::to_string(count));
            std::vector<int32_t> samples(count);
            for (int32_t& sample : samples) sample = int32_t(random());
            std::vector<int16_t> want(size_t{count + 1} * stride + 1, 0x5A5A);
            std::vector<int16_t> got(want);
            PortableKernels().singleToInt16(want.data() + 1, stride, count, samples.data());
            kernels_.singleToInt16(got.data() + 1, stride, count, samples.data());
            ASSERT_EQ(got, want);
        }
    }
}

// Builds without a processor family (i386) have no level to check.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelLevels);

INSTANTIATE_TEST_SUITE_P(Built, KernelLevels, testing::ValuesIn(LevelsAbovePortable()),
                         [](const testing::TestParamInfo<KernelLevel>& info) {
                             std::string name;  // letters and digits only, as gtest asks
                             for (const char* c = KernelLevelName(info.param); *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
