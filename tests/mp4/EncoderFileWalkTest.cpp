// The walk over files a real encoder wrote: the tables it reads back must
// describe exactly the packets the encoder stored — durations adding up to
// the source's frame count, each packet where the independent layout
// reading places it, and in a file of one track the packets back to back
// filling the 'mdat'.
#include <string>
#include <vector>

#include "mp4/FilePrimitives.h"
#include "mp4/Mp4TestSupport.h"
#include "mp4/PacketIndex.h"
#include "mp4/TrackWalk.h"
#include "support/Fixtures.h"
#include "support/Mp4Layout.h"

namespace {

uint64_t TotalDuration(const StreamRecord& record) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < record.timeToSampleCount; ++i) {
        total += uint64_t(record.timeToSample[i].count) * record.timeToSample[i].duration;
    }
    return total;
}

// Files remuxed from another container may declare no duration for their
// final, partial packet; their durations then fall short of the source by
// less than one packet. Every other file declares the source's frames.
void ExpectDeclaredFrames(uint64_t declared, uint64_t sourceFrames, const StreamRecord& record) {
    const TimeToSampleEntry& last = record.timeToSample[record.timeToSampleCount - 1];
    if (last.duration != 0) {
        EXPECT_EQ(declared, sourceFrames);
        return;
    }
    EXPECT_LT(declared, sourceFrames);
    EXPECT_LT(sourceFrames - declared, record.timeToSample[0].duration);
}

class EncoderFileWalk : public HostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EncoderFileWalk, TablesDescribeThePacketsTheEncoderWrote) {
    bool arriving = GetParam();
    const std::vector<Fixture>& files = AllFixtures();
    if (files.empty()) GTEST_SKIP() << "no fixtures in " << ZELKALAC_FIXTURE_DIR;
    size_t walked = 0;
    for (const Fixture& encoded : files) {
        SCOPED_TRACE(encoded.name);
        std::vector<uint8_t> bytes = FixtureFile(encoded);
        ASSERT_FALSE(bytes.empty());
        FileLayout layout;
        ASSERT_EQ(ReadFileLayout(bytes, layout), "");
        if (arriving && !layout.moovFirst) continue;
        ZELKTEST_Reset();
        HostFile file = arriving ? ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 4096, 4096)
                                 : ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
        TrackWalkResult walk = WalkTrack(file);
        ASSERT_NE(walk.record, nullptr) << "error " << ZELK_ErrorGetCode();
        StreamRecord& record = *walk.record;
        ++walked;

        EXPECT_EQ(walk.firstPacket, FirstPacketCase::kChunkOffset);
        // The codec configuration is the entry's 'alac' box, wherever the
        // entry holds it.
        EXPECT_EQ(std::vector<uint8_t>(record.configBytes, record.configBytes + record.configSize), layout.config);
        ASSERT_GT(record.chunkCount, 0u);
        ASSERT_FALSE(layout.packets.empty());
        EXPECT_EQ(record.chunkOffsets[0], layout.packets[0].offset);
        ExpectDeclaredFrames(TotalDuration(record), encoded.frames, record);
        if (record.packetCount == 0) {
            // One size for every packet (a file of one packet): no size table.
            ReleaseStream(walk.record);
            continue;
        }
        uint64_t frames = 0;
        uint64_t expectedOffset = layout.mediaStart;  // packets back to back
        uint32_t lastTimed = 0;  // the last packet with a duration
        uint64_t lastTimedStart = 0;
        for (uint32_t n = 0; n < record.packetCount; ++n) {
            uint32_t duration = 0, size = 0;
            ASSERT_TRUE(GetPacketInfo(record, n, &duration, &size)) << "packet " << n;
            ASSERT_LT(n, layout.packets.size());
            ASSERT_EQ(GetPacketOffset(record, n), layout.packets[n].offset) << "packet " << n;
            ASSERT_EQ(size, layout.packets[n].size) << "packet " << n;
            if (duration != 0) {
                lastTimed = n;
                lastTimedStart = frames;
            }
            frames += duration;
            expectedOffset += size;
        }
        EXPECT_EQ(frames, TotalDuration(record));
        if (layout.trackCount == 1) {
            EXPECT_EQ(layout.packets[0].offset, layout.mediaStart);
            EXPECT_EQ(expectedOffset, layout.mediaEnd);
        }

        // The last declared sample frame lies in the last packet that has a
        // duration; the one after it in none. On an arriving file that
        // packet can be reached once it has arrived.
        if (arriving) {
            EXPECT_EQ(FindPacketAt(record, 0, true), 1);
            EXPECT_EQ(FindPacketAt(record, frames - 1, true), 0);
            ZELKTEST_Arrive(file, bytes.size());
        }
        EXPECT_EQ(FindPacketAt(record, frames - 1, true), 1);
        EXPECT_EQ(FindPacketAt(record, frames - 1, false), int64_t(lastTimedStart));
        EXPECT_EQ(record.nextPacket, lastTimed);
        EXPECT_EQ(FilePos(file), GetPacketOffset(record, lastTimed));
        EXPECT_EQ(FindPacketAt(record, frames, true), -1);
        ReleaseStream(walk.record);
    }
    EXPECT_GT(walked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sources, EncoderFileWalk, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "arriving" : "local"); });

}  // namespace
