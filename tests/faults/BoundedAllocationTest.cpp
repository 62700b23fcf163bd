// Counts and sizes read from a damaged file must never make the plug-in ask
// for memory out of proportion to the file: each case below changes one
// field of a real file to a huge value, then builds and plays the stream,
// and the largest single request the plug-in makes stays small.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "AllocationFaults.h"
#include "StreamHarness.h"
#include "zelk/zelk.h"

namespace {

// Far above what a stream of this small file needs (work arrays of 16 KiB,
// a staging buffer of 32 KiB, tables of a few hundred bytes), far below
// what any of the damaged fields asks for.
constexpr size_t kAllocationBound = size_t{1} << 20;

struct HeaderDamage {
    const char* name;
    uint64_t (*field)(const FileLayout&);
    uint32_t value;
};

void PrintTo(const HeaderDamage& c, std::ostream* out) { *out << c.name; }

const HeaderDamage kHeaderDamage[] = {
    {"a packet size beyond the file", [](const FileLayout& l) { return l.stszAt + 20 + 4; }, 0x7FFFFFF0},
    {"the packet count", [](const FileLayout& l) { return l.stszAt + 16; }, 0x7FFFFFFF},
    {"the time-to-sample count", [](const FileLayout& l) { return l.sttsAt + 12; }, 0x7FFFFFFF},
    {"the sample-to-chunk count", [](const FileLayout& l) { return l.stscAt + 12; }, 0x7FFFFFFF},
    {"the chunk count", [](const FileLayout& l) { return l.stcoAt + 12; }, 0x7FFFFFFF},
    {"the sample entry size", [](const FileLayout& l) { return l.stsdAt + 16; }, 0xFFFFFFF0},
    {"the frame length", [](const FileLayout& l) { return l.configOffset; }, 0x00100000},
};

bool SmallStereo(const Fixture& f, const std::vector<uint8_t>& file) {
    FileLayout layout{};
    return f.channels == 2 && f.bitDepth == 16 && file.size() < kAllocationBound / 4 &&
           ReadFileLayout(file, &layout) && layout.packets.size() >= 2;
}

class HugeHeaderField : public testing::TestWithParam<HeaderDamage> {};

TEST_P(HugeHeaderField, AllocatesInProportionToTheFile) {
    const HeaderDamage& c = GetParam();
    static std::vector<Fixture> fixtures = LoadFixtures();
    const Fixture* fixture = SmallestFixture(fixtures, SmallStereo);
    if (fixture == nullptr) GTEST_SKIP() << "no small stereo fixture";
    ASSERT_NE(PluginStreamCreate(), nullptr);
    CodeRange plugin = PluginCodeRange();
    CountAllocationsFrom(plugin.begin, plugin.end);

    std::vector<uint8_t> bytes = FixtureFile(*fixture);
    FileLayout layout{};
    ASSERT_TRUE(ReadFileLayout(bytes, &layout));
    uint64_t at = c.field(layout);
    ASSERT_LE(at + 4, bytes.size());
    for (int i = 0; i < 4; ++i) bytes[at + uint64_t(i)] = uint8_t(c.value >> (24 - 8 * i));

    ZELKTEST_Reset();
    ResetLargestAllocation();
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    StreamHandle stream = PluginStreamCreate()(file, 0);
    if (stream != 0) {
        PlayResult played = PlayStream(stream, 4096 * 4, 10000);
        EXPECT_TRUE(played.ended);
        EXPECT_FALSE(played.idleCall);
        ZELK_StreamFree(stream);
    } else {
        EXPECT_EQ(ZELK_ErrorGetCode(), uint32_t{kHostErrorFileFormat});
        Host().HostCloseFile(file);
    }
    EXPECT_LT(LargestAllocation(), kAllocationBound);
    EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fields, HugeHeaderField, testing::ValuesIn(kHeaderDamage),
                         [](const testing::TestParamInfo<HeaderDamage>& info) {
                             return std::to_string(info.index);
                         });

}  // namespace
