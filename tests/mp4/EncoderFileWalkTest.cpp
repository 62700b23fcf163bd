// The walk over files a real encoder wrote: the index it builds must
// describe exactly the packets the encoder stored — durations adding up to
// the source's frame count, each packet where the file's tables or
// fragments put it.
#include <string>
#include <vector>

#include "index/PacketIndex.h"
#include "mp4/Mp4TestSupport.h"
#include "source/FilePrimitives.h"
#include "stream/PacketSeek.h"
#include "support/Fixtures.h"
#include "support/Mp4Layout.h"

namespace {

// Files remuxed from another container may declare no duration for their
// final, partial packet; their durations then fall short of the source by
// less than one packet. Every other file declares the source's frames.
void ExpectDeclaredFrames(uint64_t declared, uint64_t sourceFrames, const std::vector<PacketSpan>& packets) {
    if (packets.back().duration != 0) {
        EXPECT_EQ(declared, sourceFrames);
        return;
    }
    EXPECT_LT(declared, sourceFrames);
    EXPECT_LT(sourceFrames - declared, packets.front().duration);
}

// The reader leaves a complete file at its first packet: the first chunk
// of a plain file, the first fragment's of one whose 'moov' lists none.
void ExpectFirstPacket(HostFile file, bool arriving, const FileLayout& layout) {
    ASSERT_FALSE(layout.packets.empty());
    if (!arriving) {
        EXPECT_EQ(FilePos(file), layout.packets[0].offset);
    }
}

class EncoderFileWalk : public HostTest, public ::testing::WithParamInterface<bool> {};

// The index must describe exactly the packets the independent reading of
// the layout finds, in the 'moov' and in every fragment. On an arriving
// file it holds what has arrived, and the rest once it has.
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
        HostFile file = arriving ? ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 4096, 0)
                                 : ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
        StreamRecord* walk = OpenMp4Record(file);
        ASSERT_NE(walk, nullptr) << "error " << ZELK_ErrorGetCode();
        StreamRecord& record = *walk;
        ++walked;
        // The codec configuration is the entry's 'alac' box, wherever the
        // entry holds it.
        EXPECT_EQ(std::vector<uint8_t>(record.configBytes, record.configBytes + record.configSize),
                  layout.config);
        ExpectFirstPacket(file, arriving, layout);
        const std::vector<PacketSpan>& packets = layout.packets;
        ASSERT_FALSE(packets.empty());

        // The last declared sample frame lies in the last packet that has a
        // duration; the one after it in none. On an arriving file that
        // packet can be reached once it has arrived.
        const uint64_t frames = [&] {
            uint64_t sum = 0;
            for (const PacketSpan& p : packets) sum += p.duration;
            return sum;
        }();
        if (arriving) {
            EXPECT_LE(record.index.packetCount, packets.size());
            if (layout.fragments == 0) {
                EXPECT_EQ(FindPacketAt(record, frames - 1, true), 0);
            }
            ZELKTEST_Arrive(file, bytes.size());
            ExtendIndex(record);
        }
        ASSERT_EQ(record.index.packetCount, packets.size());
        uint32_t lastTimed = 0;  // the last packet with a duration
        uint64_t lastTimedStart = 0, start = 0;
        for (uint32_t n = 0; n < record.index.packetCount; ++n) {
            uint32_t duration = 0, size = 0;
            ASSERT_TRUE(GetPacketInfo(record.index, n, &duration, &size)) << "packet " << n;
            ASSERT_EQ(duration, packets[n].duration) << "packet " << n;
            ASSERT_EQ(size, packets[n].size) << "packet " << n;
            ASSERT_EQ(GetPacketOffset(record.index, n), packets[n].offset) << "packet " << n;
            if (duration != 0) {
                lastTimed = n;
                lastTimedStart = start;
            }
            start += duration;
        }
        ExpectDeclaredFrames(frames, encoded.frames, packets);
        EXPECT_EQ(FindPacketAt(record, 0, true), 1);
        EXPECT_EQ(FindPacketAt(record, frames - 1, true), 1);
        EXPECT_EQ(FindPacketAt(record, frames - 1, false), int64_t(lastTimedStart));
        EXPECT_EQ(record.nextPacket, lastTimed);
        EXPECT_EQ(FilePos(file), GetPacketOffset(record.index, lastTimed));
        EXPECT_EQ(FindPacketAt(record, frames, true), -1);
        ReleaseStream(walk);
    }
    EXPECT_GT(walked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sources, EncoderFileWalk, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "arriving" : "local"); });

}  // namespace
