// Packet durations given in a media timescale other than the sample rate:
// the index holds them in sample frames, each packet the distance between
// the nearest frames of its start and end times, so that rounding never
// drifts; an unknown timescale or rate leaves durations as frames.
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "index/IndexAppend.h"
#include "index/PacketIndex.h"
#include "mp4/Mp4TestSupport.h"

namespace {

struct ScaleCase {
    const char* name;
    uint32_t mediaTimescale;
    uint32_t sampleRate;
    std::vector<uint32_t> mediaDurations;
    std::vector<uint32_t> frames;
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

class MediaTimescale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(MediaTimescale, IndexesDurationsInSampleFrames) {
    const ScaleCase& c = GetParam();
    PacketIndex index;
    index.mediaTimescale = c.mediaTimescale;
    index.sampleRate = c.sampleRate;
    ASSERT_TRUE(BeginStretch(index, 0));
    for (const uint32_t duration : c.mediaDurations) ASSERT_TRUE(AppendPacket(index, 10, duration));
    uint64_t total = 0;
    for (uint32_t n = 0; n < index.packetCount; ++n) {
        uint32_t duration = 0, size = 0;
        ASSERT_TRUE(GetPacketInfo(index, n, &duration, &size));
        EXPECT_EQ(duration, c.frames[n]) << "packet " << n;
        total += c.frames[n];
    }
    EXPECT_EQ(index.packetCount, c.frames.size());
    EXPECT_EQ(index.indexedFrames, total);
    ReleasePacketIndex(index);
}

constexpr uint32_t kMax = UINT32_MAX;

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaTimescale,
    ::testing::Values(
        // ffmpeg's ismv: 4096-frame packets at 44.1 kHz timed at 10 MHz,
        // each start time rounded, then a last packet of 3140 frames.
        ScaleCase{"ismv",
                  10000000,
                  44100,
                  {928798, 928798, 928799, 928798, 712018},
                  {4096, 4096, 4096, 4096, 3140}},
        // Rounding each duration alone would give 1, 1, 1: a frame too many.
        ScaleCase{"no drift", 3, 2, {1, 1, 1}, {1, 0, 1}},
        ScaleCase{"coarser timescale", 1000, 44100, {10, 10}, {441, 441}},
        ScaleCase{"timescale is the rate", 44100, 44100, {4096, 7}, {4096, 7}},
        ScaleCase{"timescale unknown", 0, 44100, {4096, 5}, {4096, 5}},
        ScaleCase{"rate unknown", 10000000, 0, {928798, 5}, {928798, 5}},
        // A packet never lasts more than 32 bits of frames, and the running
        // times neither wrap nor lose the packets after such a one.
        ScaleCase{"longer than 32 bits of frames", 1, 4000000000u, {kMax, 1}, {kMax, kMax}},
        ScaleCase{"widest scales", kMax, kMax - 1, {kMax, kMax}, {kMax - 1, kMax - 1}}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (ch == ' ') ch = '_';
        }
        return name;
    });

}  // namespace
