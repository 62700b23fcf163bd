// Counts and sizes read from a damaged file must never make the plug-in ask
// for memory out of proportion to the file: each case below changes one
// field of a real file to a huge value, then builds and plays the stream,
// and the largest single request the plug-in makes stays small.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "AllocationFaults.h"
#include "PluginCode.h"
#include "support/BigEndian.h"
#include "support/Fixtures.h"
#include "support/LoadedPlugin.h"
#include "support/Mp4Layout.h"
#include "support/StreamReading.h"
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
           ReadFileLayout(file, layout).empty() && layout.packets.size() >= 2;
}

class HugeHeaderField : public testing::TestWithParam<HeaderDamage> {};

TEST_P(HugeHeaderField, AllocatesInProportionToTheFile) {
    const HeaderDamage& c = GetParam();
    const Fixture* fixture = SmallestFixture(SmallStereo);
    if (fixture == nullptr) GTEST_SKIP() << "no small stereo fixture";
    ASSERT_NE(LoadedPlugin().createFromFile, nullptr);
    CodeRange plugin = PluginCodeRange();
    CountAllocationsFrom(plugin.begin, plugin.end);

    std::vector<uint8_t> bytes = FixtureFile(*fixture);
    FileLayout layout{};
    ASSERT_EQ(ReadFileLayout(bytes, layout), "");
    uint64_t at = c.field(layout);
    ASSERT_LE(at + 4, bytes.size());
    for (int i = 0; i < 4; ++i) bytes[at + uint64_t(i)] = uint8_t(c.value >> (24 - 8 * i));

    ZELKTEST_Reset();
    ResetLargestAllocation();
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    StreamHandle stream = LoadedPlugin().createFromFile(file, 0);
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

// A source that cannot tell its length: the counts in its tables can only
// be bounded by the boxes that hold them, and those claim what they like.
struct UnsizedSource {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
};
UnsizedSource unsized;

void PutTag(std::vector<uint8_t>& bytes, const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); }

const ZELK_FILEPROCS kUnsizedProcs = {
    [](uint32_t) {},
    [](uint32_t) { return ~uint64_t{0}; },
    [](void* buffer, uint32_t length, uint32_t) {
        uint64_t left = unsized.position < unsized.bytes.size() ? unsized.bytes.size() - unsized.position : 0;
        uint32_t count = length < left ? length : uint32_t(left);
        if (count != 0) std::memcpy(buffer, unsized.bytes.data() + unsized.position, count);
        unsized.position += count;
        return count;
    },
    [](uint64_t offset, uint32_t) -> uint32_t {
        if (offset > unsized.bytes.size()) return 0;
        unsized.position = offset;
        return 1;
    },
};

// 'ftyp', then boxes nested to 'stbl', each claiming almost 4 GiB; what
// follows is the first child of the 'stbl', which may claim kClaimed - 40.
constexpr uint32_t kClaimed = 0xFFFFFF00u;
std::vector<uint8_t> UnsizedStbl() {
    std::vector<uint8_t> bytes;
    PutBE32(bytes, 16);
    PutTag(bytes, "ftyp");
    PutTag(bytes, "M4A ");
    PutBE32(bytes, 0);
    const char* path[] = {"moov", "trak", "mdia", "minf", "stbl"};
    for (uint32_t level = 0; level < 5; ++level) {
        PutBE32(bytes, kClaimed - 8 * level);
        PutTag(bytes, path[level]);
    }
    return bytes;
}

// A table whose count the source cannot back with bytes.
std::vector<uint8_t> UnsizedTable(uint32_t count) {
    std::vector<uint8_t> bytes = UnsizedStbl();
    PutBE32(bytes, kClaimed - 40);
    PutTag(bytes, "stts");
    PutBE32(bytes, 0);
    PutBE32(bytes, count);
    return bytes;
}

// A sample entry as long as its 'stsd' claims to be.
std::vector<uint8_t> UnsizedEntry() {
    std::vector<uint8_t> bytes = UnsizedStbl();
    PutBE32(bytes, kClaimed - 40);
    PutTag(bytes, "stsd");
    PutBE32(bytes, 0);
    PutBE32(bytes, 1);
    PutBE32(bytes, kClaimed - 56);
    PutTag(bytes, "alac");
    bytes.resize(bytes.size() + 28);
    return bytes;
}

// An 'ftyp' claiming 2.6 GB of compatible brands.
std::vector<uint8_t> UnsizedBrands() {
    std::vector<uint8_t> bytes;
    PutBE32(bytes, 0x9D4D3441);
    PutTag(bytes, "ftyp");
    PutTag(bytes, "M4A ");
    PutBE32(bytes, 0);
    PutTag(bytes, "isom");
    return bytes;
}

struct UnsizedCase {
    const char* name;
    std::vector<uint8_t> (*bytes)();
    size_t allocationBound;
};

void PrintTo(const UnsizedCase& c, std::ostream* out) { *out << c.name; }

const UnsizedCase kUnsizedCases[] = {
    {"a table count of half a billion", [] { return UnsizedTable(0x1FFFFFD0); }, kAllocationBound},
    // Counts up to the limit for such sources are taken; the table is
    // obtained, but its reading stops soon after the source has ended.
    {"a table count just within the limit", [] { return UnsizedTable((1u << 22) - 1); }, size_t{64} << 20},
    {"brands running past the end", UnsizedBrands, kAllocationBound},
    {"a sample entry of almost 4 GiB", UnsizedEntry, kAllocationBound},
};

class UnsizedSourceField : public testing::TestWithParam<UnsizedCase> {};

TEST_P(UnsizedSourceField, IsGivenUpSoonAfterTheSourceEnds) {
    const UnsizedCase& c = GetParam();
    ASSERT_NE(LoadedPlugin().createFromFile, nullptr);
    CodeRange plugin = PluginCodeRange();
    CountAllocationsFrom(plugin.begin, plugin.end);
    unsized = UnsizedSource{};
    unsized.bytes = c.bytes();

    ZELKTEST_Reset();
    ResetLargestAllocation();
    HostFile file = ZELKTEST_OpenUser(&kUnsizedProcs, 1, 0);
    ASSERT_NE(file, 0u);
    EXPECT_EQ(LoadedPlugin().createFromFile(file, 0), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), uint32_t{kHostErrorFileFormat});
    EXPECT_LT(LargestAllocation(), c.allocationBound);
    EXPECT_LT(ZELKTEST_CallCount("HostReadFile", file), 20000u) << "reads of a source that has ended";
    Host().HostCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Sources, UnsizedSourceField, testing::ValuesIn(kUnsizedCases),
                         [](const testing::TestParamInfo<UnsizedCase>& info) {
                             return std::to_string(info.index);
                         });

}  // namespace
