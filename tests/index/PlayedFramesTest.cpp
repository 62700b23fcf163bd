// The index's played range (a CAF file's priming and remainder, an MP4
// edit): which part of each decoded packet is played, and seek positions
// counted in played frames. The index is built on its own, without a
// stream or a host.
#include <gtest/gtest.h>

#include "index/IndexAppend.h"
#include "index/PacketIndex.h"

namespace {

// Four packets of 4096 frames and 100 bytes from offset 0; frames
// [leading, 16384 - trailing) are played.
PacketIndex Build(uint64_t leading, uint64_t trailing) {
    PacketIndex index;
    EXPECT_TRUE(BeginStretch(index, 0));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(AppendPacket(index, 100, 4096));
    index.playedStart = leading;
    index.playedEnd = index.indexedFrames - trailing;
    return index;
}

TEST(PlayedWindow, EachPacketPlaysItsPartOfTheWindow) {
    PacketIndex index = Build(5000, 3000);
    struct Case {
        uint32_t packet, decoded, first, end;
    };
    const Case cases[] = {
        {0, 4096, 4096, 4096},                      // all priming
        {1, 4096, 904, 4096},                       // priming up to frame 5000
        {2, 4096, 0, 4096},    {3, 4096, 0, 1096},  // remainder from frame 13384
        {3, 1000, 0, 1000},                         // a short frame ends before the remainder
        {3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t first = 99, end = 99;
        PlayedPartOfPacket(index, c.packet, c.decoded, &first, &end);
        EXPECT_EQ(first, c.first) << "packet " << c.packet << " of " << c.decoded;
        EXPECT_EQ(end, c.end) << "packet " << c.packet << " of " << c.decoded;
    }
    EXPECT_EQ(PlayedFrames(index), 8384u);
    ReleasePacketIndex(index);
}

TEST(PlayedWindow, AnEndBeyondTheIndexedFramesPlaysToTheirEnd) {
    // An end set before all packets are indexed (an arriving file's edit)
    // holds the frames indexed so far, and cuts once they pass it.
    PacketIndex index;
    ASSERT_TRUE(BeginStretch(index, 0));
    ASSERT_TRUE(AppendPacket(index, 100, 4096));
    index.playedStart = 96;
    index.playedEnd = 6000;
    EXPECT_EQ(PlayedFrames(index), 4000u);
    ASSERT_TRUE(AppendPacket(index, 100, 4096));
    EXPECT_EQ(PlayedFrames(index), 5904u);
    uint32_t first = 0, end = 0;
    PlayedPartOfPacket(index, 1, 4096, &first, &end);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, 6000u - 4096u);
    ReleasePacketIndex(index);
}

TEST(PlayedWindow, SeekPositionsArePlayedFrames) {
    struct Case {
        uint64_t leading, trailing, target;
        int64_t start;
        uint32_t packet;
    };
    const Case cases[] = {
        {5000, 3000, 0, 0, 1},       {5000, 3000, 3191, 0, 1},  {5000, 3000, 3192, 3192, 2},
        {5000, 3000, 8383, 7288, 3}, {5000, 3000, 8384, -1, 0}, {0, 0, 16383, 12288, 3},
        {0, 0, 16384, -1, 0},        {100, 0, 3995, 0, 0},      {100, 0, 3996, 3996, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "leading " << c.leading << " trailing " << c.trailing << " target " << c.target);
        PacketIndex index = Build(c.leading, c.trailing);
        PacketOfFrame found{};
        EXPECT_EQ(FindPacketOfPlayedFrame(index, c.target, &found), c.start >= 0);
        if (c.start >= 0) {
            EXPECT_EQ(int64_t(found.firstPlayedFrame), c.start);
            EXPECT_EQ(found.packet, c.packet);
            EXPECT_EQ(found.offset, 100u * c.packet);
        }
        ReleasePacketIndex(index);
    }
}

// The bit rate's bytes: those of the packets that hold a played frame. A
// range open at its end keeps a last packet that lasts no time (its frames
// are played); an end that the range states leaves it out.
TEST(PlayedWindow, PlayedPacketBytesAreThoseOfPacketsHoldingPlayedFrames) {
    PacketIndex index;
    ASSERT_TRUE(BeginStretch(index, 0));
    for (const uint32_t size : {100u, 200u, 300u, 400u}) ASSERT_TRUE(AppendPacket(index, size, 4096));
    ASSERT_TRUE(AppendPacket(index, 50, 0));
    struct Case {
        uint64_t start, end, bytes;
    };
    const Case cases[] = {
        {0, kNoPosition, 1050}, {367, kNoPosition, 1050}, {5000, kNoPosition, 950}, {367, 9187, 600},
        {4096, 8192, 200},      {0, 4096, 100},           {0, 16384, 1000},         {12288, kNoPosition, 450},
        {9000, 9000, 0},        {16384, kNoPosition, 0},
    };
    for (const Case& c : cases) {
        index.playedStart = c.start;
        index.playedEnd = c.end;
        EXPECT_EQ(PlayedPacketBytes(index), c.bytes) << "range " << c.start << " to " << c.end;
    }
    ReleasePacketIndex(index);
}

// A length declared ahead of the packets counts played frames as well.
TEST(PlayedWindow, PlayedFramesWithinADeclaredLength) {
    PacketIndex index;
    index.playedStart = 367;
    index.playedEnd = 9187;
    EXPECT_EQ(PlayedFramesWithin(index, 100), 0u);
    EXPECT_EQ(PlayedFramesWithin(index, 5000), 4633u);
    EXPECT_EQ(PlayedFramesWithin(index, 20000), 8820u);
    index.playedEnd = kNoPosition;
    EXPECT_EQ(PlayedFramesWithin(index, 20000), 19633u);
}

}  // namespace
