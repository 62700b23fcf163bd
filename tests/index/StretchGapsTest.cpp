// Packets appended at their own offsets (a Matroska file's frames, each
// block's header between one-frame blocks): every packet's offset must be
// where it was appended, however the stretches that hold them were cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "index/IndexAppend.h"
#include "index/PacketIndex.h"

namespace {

struct GapCase {
    const char* name;
    std::vector<uint64_t> offsets;  // where each packet of 100 bytes starts
    uint32_t stretches;             // the stretches that hold them
};

std::vector<uint64_t> Regular(uint64_t first, uint64_t step, uint32_t count) {
    std::vector<uint64_t> offsets;
    for (uint32_t i = 0; i < count; ++i) offsets.push_back(first + step * i);
    return offsets;
}

std::vector<uint64_t> Join(std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class StretchGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(StretchGaps, EveryPacketIsWhereItWasAppended) {
    const GapCase& c = GetParam();
    PacketIndex index;
    for (uint64_t offset : c.offsets) ASSERT_TRUE(AppendPacketAt(index, offset, 100, 4096));
    for (int pass = 0; pass < 2; ++pass) {  // as appended, then made compact
        SCOPED_TRACE(pass);
        EXPECT_EQ(index.stretchCount, c.stretches);
        for (uint32_t n = 0; n < c.offsets.size(); ++n) {
            EXPECT_EQ(GetPacketOffset(index, n), c.offsets[n]) << "packet " << n;
        }
        FitIndexToSize(index);
    }
    EXPECT_EQ(index.indexedFrames, 4096u * c.offsets.size());
    ReleasePacketIndex(index);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, StretchGaps,
    ::testing::Values(
        // Back to back: no gaps are kept at all.
        GapCase{"back_to_back", Regular(40, 100, 10), 1},
        // One-frame blocks with headers of 7 bytes: one stretch of 64 each.
        GapCase{"equal_gaps", Regular(40, 107, 130), 3},
        // A header that grows by a byte starts a stretch of its own.
        GapCase{"gap_changes", Join(Regular(40, 107, 5), Regular(40 + 4 * 107 + 108, 108, 5)), 2},
        // Laced blocks: frames back to back, a header between blocks.
        GapCase{"laced_blocks", Join(Regular(40, 100, 4), Regular(40 + 400 + 9, 100, 4)), 2},
        // A gap too large for the stretch, and a packet before the last one's end.
        GapCase{"gap_beyond_16_bits", {0, 100 + 65536, 100 + 65536 + 100 + 3}, 2},
        GapCase{"overlap_starts_a_stretch", {1000, 1100, 1150, 1250}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StretchGaps, StretchesOfBackToBackPacketsKeepNoGaps) {
    PacketIndex index;
    ASSERT_TRUE(BeginStretch(index, 0));
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(AppendPacket(index, 100, 4096));
    EXPECT_EQ(index.stretchGaps, nullptr);
    EXPECT_EQ(GetPacketOffset(index, 199), 19900u);
    ReleasePacketIndex(index);
}

}  // namespace
