// Seeking through the host: CheckSeek then DoSeek, and decoding from there.
#include <cstring>
#include <vector>

#include "e2e/DeclaredTrack.h"
#include "e2e/E2eTest.h"

namespace {

// What the host's seek call returns when it refuses a position, so it can't be mistaken for a byte
// offset reached.
constexpr uint64_t kAllOnes = ~uint64_t{0};

class SeekTest : public E2eTest {};

// Every MP4 fixture whose track the test can read for itself, the
// fragmented and edited ones included.
TEST_F(SeekTest, DecodingAfterASeekGivesTheSourceFromThePacketReached) {
    std::vector<Fixture> mp4;
    for (const Fixture& fixture : AllFixtures()) {
        // A file whose track yields no declared frames is left out, since the test then has no
        // packet durations of its own to go by.
        if (ReadDeclaredTrack(FixtureFile(fixture)).frames != 0) mp4.push_back(fixture);
    }
    ASSERT_FALSE(mp4.empty());
    ExpectSeeksGiveTheSource(mp4, 20241222);
}

TEST_F(SeekTest, RefusedSeeksLeaveTheStreamPlayingWhereItWas) {
    const Fixture* fixture = FixtureWith(2, 16);
    ASSERT_NE(fixture, nullptr);
    const std::vector<uint8_t> want = ExpectedPcm(*fixture, false);
    const std::string path = FixtureFilePath(*fixture);
    const StreamHandle stream = plugin_->createFile(0, path.c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);
    // With 4096 frames of 16-bit stereo this is 4096 * 4 = 16384 bytes.
    const uint64_t packetBytes = 4096 * BytesPerSampleFrame(*fixture, false);
    // Playing one packet first moves the stream off byte 0, so a refused seek that rewound it
    // would show in the comparison below.
    ASSERT_EQ(ReadBytes(stream, packetBytes).size(), packetBytes);

    struct Case {
        uint64_t position;
        uint32_t mode;
        uint32_t error;
    };
    // The first position is the length itself, one past the last byte; the last two are valid
    // offsets, so only their mode can be refused.
    const Case refusals[] = {
        {want.size(), 0, 7},
        {want.size() + 1000000, 0, 7},
        {0, 1, 37},  // only byte positions
        {packetBytes, 2, 37},
    };
    for (const Case& c : refusals) {
        EXPECT_EQ(ZELK_ChannelSetPosition(stream, c.position, c.mode), kAllOnes) << c.position;
        EXPECT_EQ(ZELK_ErrorGetCode(), c.error) << c.position << " mode " << c.mode;
    }
    const std::vector<uint8_t> got = ReadBytes(stream, packetBytes);
    ASSERT_EQ(got.size(), packetBytes);
    EXPECT_EQ(std::memcmp(got.data(), want.data() + packetBytes, packetBytes), 0);
    ZELK_StreamFree(stream);
}

}  // namespace
