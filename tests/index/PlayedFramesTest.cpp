// Leading and trailing frames of the index (a CAF file's priming and
// remainder): which part of each decoded packet is played, and seek
// positions counted in played frames.
#include <gtest/gtest.h>

#include <vector>

#include "index/IndexAppend.h"
#include "index/PacketIndex.h"
#include "support/LinkedHostTest.h"
#include "zelk/zelk.h"

namespace {

class PlayedWindow : public LinkedHostTest {
protected:
    // Four packets of 4096 frames and 100 bytes from offset 0; frames
    // [leading, 16384 - trailing) are played.
    StreamRecord* Build(uint64_t leading, uint64_t trailing) {
        file_ = ZELKTEST_OpenMemory(bytes_.data(), bytes_.size(), 0);
        StreamRecord* record = CreateStreamRecord(file_);
        EXPECT_TRUE(BeginStretch(*record, 0));
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(AppendPacket(*record, 100, 4096));
        record->leadingFrames = leading;
        record->trailingFrames = trailing;
        return record;
    }
    std::vector<uint8_t> bytes_ = std::vector<uint8_t>(400);
    HostFile file_ = 0;
};

TEST_F(PlayedWindow, EachPacketPlaysItsPartOfTheWindow) {
    StreamRecord* record = Build(5000, 3000);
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
        PlayedPartOfPacket(*record, c.packet, c.decoded, &first, &end);
        EXPECT_EQ(first, c.first) << "packet " << c.packet << " of " << c.decoded;
        EXPECT_EQ(end, c.end) << "packet " << c.packet << " of " << c.decoded;
    }
    EXPECT_EQ(PlayedFrames(*record), 8384u);
    ReleaseStream(record);
}

TEST_F(PlayedWindow, SeekPositionsArePlayedFrames) {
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
        StreamRecord* record = Build(c.leading, c.trailing);
        EXPECT_EQ(FindPacketAt(*record, c.target, true), c.start < 0 ? -1 : 1);
        EXPECT_EQ(FindPacketAt(*record, c.target, false), c.start);
        if (c.start >= 0) {
            EXPECT_EQ(record->nextPacket, c.packet);
        }
        ReleaseStream(record);
    }
}

}  // namespace
