// Every packet of every generated fixture through DecodeFrame, compared bit
// for bit with the PCM the encoder was given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alac/AlacDecoder.h"
#include "alac/BitReader.h"
#include "alac/FrameDecoder.h"
#include "alac_frame/FrameTestSupport.h"
#include "support/Fixtures.h"
#include "support/Mp4Layout.h"
#include "support/TestNames.h"

namespace {

// decoded channel kSourceToDecoded[channels - 1][k] carries source channel
// k: the codec's element order against the encoder's input layout.
constexpr uint32_t kSourceToDecoded[8][8] = {
    {0},
    {0, 1},
    {1, 2, 0},
    {1, 2, 0, 3},
    {1, 2, 0, 3, 4},
    {1, 2, 0, 5, 3, 4},
    {1, 2, 0, 6, 3, 4, 5},
    {3, 4, 0, 7, 5, 6, 1, 2},
};

// The whole track decoded frame by frame, concatenated.
template <typename Sample>
std::string DecodeTrack(const std::vector<uint8_t>& file, const FileLayout& track, AlacDecoder& decoder,
                        bool floatOutput, std::vector<Sample>& out) {
    // One buffer of a full frame serves all packets. Only the first count * channels samples of it
    // are valid after a decode, so a shorter last frame adds just its own samples to out.
    const uint32_t channels = decoder.config.channelCount;
    std::vector<Sample> frame(size_t{decoder.config.samplesPerFrame} * channels);
    std::vector<uint8_t> packet;
    for (size_t p = 0; p < track.packets.size(); ++p) {
        const PacketSpan& extent = track.packets[p];
        packet.assign(file.begin() + std::ptrdiff_t(extent.offset),
                      file.begin() + std::ptrdiff_t(extent.offset + extent.size));
        // The zero padding exists in memory but is not announced: the reader is given extent.size,
        // so a frame that needs more bits than its packet holds cannot take them from the padding
        // unnoticed.
        packet.resize(extent.size + kPacketPadding, 0);
        BitReader reader = MakeBitReader(packet.data(), extent.size);
        uint32_t count = 0;
        if (DecodeFrame(decoder, reader, frame.data(), floatOutput, &count) != kAlacOk) {
            return "packet " + std::to_string(p) + " failed";
        }
        out.insert(out.end(), frame.begin(), frame.begin() + std::ptrdiff_t(count) * channels);
    }
    return "";
}

template <typename Sample, typename Expect>
void CompareWithSource(const Fixture& e, const std::vector<Sample>& decoded,
                       const std::vector<int32_t>& source, Expect expect) {
    // Both sizes are settled before the loops, which index decoded and source without further
    // checks.
    ASSERT_EQ(decoded.size(), source.size());
    ASSERT_EQ(source.size(), e.frames * e.channels);
    // For 3 channels the row is {1, 2, 0}: source channel 0 is looked up at decoded index 1, and
    // source channel 2 at index 0.
    const uint32_t* order = kSourceToDecoded[e.channels - 1];
    for (size_t i = 0; i < e.frames; ++i) {
        for (uint32_t k = 0; k < e.channels; ++k) {
            const Sample got = decoded[i * e.channels + order[k]];
            const Sample want = expect(source[i * e.channels + k], e.bitDepth);
            // Comparing bytes is stricter than == for floats: 0.0f and -0.0f count as different
            // here.
            if (std::memcmp(&got, &want, sizeof(Sample)) != 0) {
                FAIL() << "sample frame " << i << ", source channel " << k << ": got " << got << ", want "
                       << want;
            }
        }
    }
}

// With no fixtures the parameterised suite below has no instances, which its last macro allows, so
// this test is the one that reports an empty set.
TEST(EncodedFrameFixtures, AreThere) {
    EXPECT_FALSE(AllFixtures().empty())
        << "no fixtures in " << ZELKALAC_FIXTURE_DIR << ": generate them first (manifest.tsv)";
}

class EncodedFrames : public ::testing::TestWithParam<Fixture> {};

TEST_P(EncodedFrames, EveryPacketDecodesToTheSourcePcm) {
    const Fixture& e = GetParam();
    SCOPED_TRACE(e.encoder + ", " + std::to_string(e.bitDepth) + "-bit, " + std::to_string(e.channels) +
                 " ch " + e.layout);
    // channels - 1 picks a row of kSourceToDecoded, which has eight, so the range is checked
    // first.
    ASSERT_GE(e.channels, 1u);
    ASSERT_LE(e.channels, 8u);
    const std::vector<uint8_t> file = FixtureFile(e);
    FileLayout track;
    // The helpers return their error as text and "" for success, so a failed comparison prints the
    // reason.
    ASSERT_EQ(ReadFileLayout(file, track), "");
    DecoderPtr decoder(AlacDecoderCreate());
    ASSERT_EQ(AlacDecoderInit(*decoder, track.config.data(), uint32_t(track.config.size())), kAlacOk);
    ASSERT_EQ(decoder->config.bitDepth, e.bitDepth);
    ASSERT_EQ(decoder->config.channelCount, e.channels);
    const std::vector<int32_t> source = FixtureSource(e);

    std::vector<int16_t> as16;
    ASSERT_EQ(DecodeTrack(file, track, *decoder, false, as16), "");
    CompareWithSource(e, as16, source, ExpectedSample16);
    std::vector<float> asFloat;
    // The same decoder runs the track again from its first packet, so whatever the 16-bit pass
    // left in it must not affect the float result.
    ASSERT_EQ(DecodeTrack(file, track, *decoder, true, asFloat), "");
    CompareWithSource(e, asFloat, source, ExpectedSampleFloat);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EncodedFrames, ::testing::ValuesIn(AllFixtures()), FixtureCaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EncodedFrames);

}  // namespace
