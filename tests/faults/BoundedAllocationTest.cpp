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
#include "caf/ChunkBuilder.h"
#include "support/BigEndian.h"
#include "support/Fixtures.h"
#include "support/LoadedPlugin.h"
#include "support/Mp4Layout.h"
#include "support/StreamReading.h"
#include "support/UnsizedSource.h"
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
    ASSERT_TRUE(PluginLoaded());
    CodeRange plugin = PluginCodeRange();
    CountAllocationsFrom(plugin.begin, plugin.end);

    std::vector<uint8_t> bytes = FixtureFile(*fixture);
    FileLayout layout{};
    ASSERT_EQ(ReadFileLayout(bytes, layout), "");
    uint64_t at = c.field(layout);
    ASSERT_LE(at + 4, bytes.size());
    PutBE32At(bytes, at, c.value);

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
void PutTag(std::vector<uint8_t>& bytes, const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); }

// Boxes nested to 'stbl', each claiming almost 4 GiB, and the full-box
// header of a child of 'stbl' claiming the rest.
std::vector<uint8_t> UnsizedStblChild(const char* type) {
    std::vector<uint8_t> bytes;
    PutBE32(bytes, 16);
    PutTag(bytes, "ftyp");
    PutTag(bytes, "M4A ");
    PutBE32(bytes, 0);
    const uint32_t claimed = 0xFFFFFF00u;
    const char* path[] = {"moov", "trak", "mdia", "minf", "stbl"};
    for (uint32_t level = 0; level < 5; ++level) {
        PutBE32(bytes, claimed - 8 * level);
        PutTag(bytes, path[level]);
    }
    PutBE32(bytes, claimed - 40);
    PutTag(bytes, type);
    PutBE32(bytes, 0);
    return bytes;
}

// A table whose count the source cannot back with bytes.
std::vector<uint8_t> UnsizedTable(uint32_t count) {
    std::vector<uint8_t> bytes = UnsizedStblChild("stts");
    PutBE32(bytes, count);
    return bytes;
}

// An 'alac' sample entry claiming almost all of its 'stsd', which would
// make gigabytes of codec configuration; its fixed fields are there.
std::vector<uint8_t> UnsizedSampleEntry() {
    std::vector<uint8_t> bytes = UnsizedStblChild("stsd");
    PutBE32(bytes, 1);
    PutBE32(bytes, 0xFFFFF000u);
    PutTag(bytes, "alac");
    bytes.resize(bytes.size() + 28);
    return bytes;
}

// An 'ftyp' claiming 2.6 GB of compatible brands.
std::vector<uint8_t> UnsizedBrands() {
    std::vector<uint8_t> bytes;
    bytes.reserve(20);  // GCC 12 at -O3 warns of writes in the growth of an empty vector
    PutBE32(bytes, 0x9D4D3441);
    PutTag(bytes, "ftyp");
    PutTag(bytes, "M4A ");
    PutBE32(bytes, 0);
    PutTag(bytes, "isom");
    return bytes;
}

// CAF: the description and a bare codec configuration, then `rest`.
std::vector<uint8_t> UnsizedCaf(const chunks::Bytes& rest) {
    const chunks::Bytes record = chunks::Cat({chunks::BE32(4096),
                                              {0, 16, 40, 10, 14, 2},
                                              chunks::BE16(255),
                                              chunks::BE32(0),
                                              chunks::BE32(0),
                                              chunks::BE32(44100)});
    return chunks::Cat({chunks::FileHeader(), chunks::Desc(), chunks::Chunk("kuki", record), rest});
}

// A packet table claiming 2^40 packets in 2^62 bytes, of which a few are there.
std::vector<uint8_t> UnsizedCafTable() {
    return UnsizedCaf(chunks::RawChunk(
        "pakt", int64_t{1} << 62,
        chunks::Cat({chunks::BE64(uint64_t{1} << 40), chunks::Zeros(16), chunks::Bytes(40, 0x01)})));
}

// A cookie claiming 2^40 bytes.
std::vector<uint8_t> UnsizedCafCookie() {
    return chunks::Cat({chunks::FileHeader(), chunks::Desc(),
                        chunks::RawChunk("kuki", int64_t{1} << 40, chunks::Zeros(24))});
}

// Matroska: the EBML header and a Segment of unknown size, then `rest`.
std::vector<uint8_t> UnsizedMkv(const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> bytes = {0x1A, 0x45, 0xDF, 0xA3, 0x8B, 0x42, 0x82, 0x88, 'm',  'a',
                                  't',  'r',  'o',  's',  'k',  'a',  0x18, 0x53, 0x80, 0x67,
                                  0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Tracks claiming 2^40 bytes, of which a few are there.
std::vector<uint8_t> UnsizedMkvTracks() {
    std::vector<uint8_t> tracks = {0x16, 0x54, 0xAE, 0x6B, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    tracks.insert(tracks.end(), 40, 0xEC);
    return UnsizedMkv(tracks);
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
    {"a CAF packet table of 2^40 packets", UnsizedCafTable, kAllocationBound},
    {"a CAF cookie of 2^40 bytes", UnsizedCafCookie, kAllocationBound},
    {"Matroska Tracks of 2^40 bytes", UnsizedMkvTracks, kAllocationBound},
    {"a sample entry of almost 4 GiB", UnsizedSampleEntry, kAllocationBound},
};

class UnsizedSourceField : public testing::TestWithParam<UnsizedCase> {};

TEST_P(UnsizedSourceField, IsGivenUpSoonAfterTheSourceEnds) {
    const UnsizedCase& c = GetParam();
    ASSERT_TRUE(PluginLoaded());
    CodeRange plugin = PluginCodeRange();
    CountAllocationsFrom(plugin.begin, plugin.end);
    ZELKTEST_Reset();
    ResetLargestAllocation();
    HostFile file = OpenUnsizedSource(c.bytes());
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

// Found by the caf fuzz target (kept as corpus/caf/regress-unsized-constant-
// packets-stated-data): packets of a constant size ('desc' bytes per packet
// non-zero), a table stating 2^40 of them and a data chunk stating 2^40
// bytes, on a source that cannot tell its length. The stated data size was
// taken as the bound, so a few hundred bytes indexed 2^25 packets (64 MiB of
// sizes, seconds under the fuzzer); nothing checks that size on such a
// source, so it holds the packets to 2^22, as a data chunk to the end of
// the file does.
TEST(UnsizedCafSource, HoldsConstantSizePacketsOfAStatedDataSizeTo2To22) {
    ASSERT_NE(LoadedPlugin().createFromFile, nullptr);
    CodeRange plugin = PluginCodeRange();
    CountAllocationsFrom(plugin.begin, plugin.end);
    constexpr uint32_t kPacketBytes = 32;
    const chunks::Bytes record = chunks::Cat({chunks::BE32(4096),
                                              {0, 16, 40, 10, 14, 2},
                                              chunks::BE16(255),
                                              chunks::BE32(0),
                                              chunks::BE32(0),
                                              chunks::BE32(44100)});
    const std::vector<uint8_t> bytes =
        chunks::Cat({chunks::FileHeader(), chunks::Desc(4096, "alac", kPacketBytes),
                     chunks::Chunk("kuki", record), chunks::Pakt({int64_t{1} << 40, 0, 0, 0}, {}),
                     chunks::RawChunk("data", int64_t{1} << 40,
                                      chunks::Cat({chunks::BE32(0), chunks::Zeros(4 * kPacketBytes)}))});
    ZELKTEST_Reset();
    ResetLargestAllocation();
    const HostFile file = OpenUnsizedSource(bytes);
    ASSERT_NE(file, 0u);
    const StreamHandle stream = LoadedPlugin().createFromFile(file, 0);
    ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
    ZELK_CHANNELINFO info{};
    ASSERT_TRUE(ZELK_ChannelGetInfo(stream, &info));
    const uint64_t frames = ZELK_ChannelGetLength(stream, 0) / (uint64_t{info.chans} * 2);
    EXPECT_EQ(frames, (uint64_t{1} << 22) * 4096);
    ZELK_StreamFree(stream);
    EXPECT_LT(LargestAllocation(), size_t{32} << 20);  // 4 bytes a packet while indexing
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
}

// Inputs of the stream fuzz target, kept in its corpus, played here over
// the same kind of source with the largest request measured, and over a
// source that tells its length, which must end at the same packet. The
// first byte tells the source (0x10: one that cannot tell its length), six
// more the requests, then comes the file.
struct KeptFinding {
    const char* name;
    const char* corpusFile;
    uint32_t framesBeforeTheEnd;  // the packets before the damaged one
};

void PrintTo(const KeptFinding& c, std::ostream* out) { *out << c.name; }

// The file over a source that tells its length or one that cannot, played
// to its end: it must end after the packets before the damaged one, with
// no call that delivers nothing, every allocation of the plug-in below the
// bound and the file closed. Callers count the plug-in's allocations first.
void ExpectBoundedPlay(const std::vector<uint8_t>& bytes, bool sized, uint32_t framesBeforeTheEnd) {
    ZELKTEST_Reset();
    ResetLargestAllocation();
    const HostFile file =
        sized ? ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0) : OpenUnsizedSource(bytes);
    ASSERT_NE(file, 0u);
    const StreamHandle stream = LoadedPlugin().createFromFile(file, 0);
    ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
    ZELK_CHANNELINFO info{};
    ASSERT_TRUE(ZELK_ChannelGetInfo(stream, &info));
    const PlayResult played = PlayStream(stream, 4096 * 2, 10000);
    EXPECT_TRUE(played.ended);
    EXPECT_FALSE(played.idleCall);
    EXPECT_EQ(played.bytes.size(), size_t{framesBeforeTheEnd} * info.chans * 2);
    ZELK_StreamFree(stream);
    EXPECT_LT(LargestAllocation(), kAllocationBound);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
}

const KeptFinding kKeptFindings[] = {
    // The second packet's size is 3.8 GB; the read buffer was sized by it.
    // The same bytes came in again from a run outside the project
    // (stream-unsized-huge-packet.bin): the first packet plays, then the
    // stream ends.
    {"a packet size of gigabytes", "regress-unsized-huge-packet", 4096},
};

class StreamFinding : public testing::TestWithParam<KeptFinding> {};

TEST_P(StreamFinding, EndsWithoutObtainingWhatTheTablesClaim) {
    const KeptFinding& c = GetParam();
    ASSERT_TRUE(PluginLoaded());
    CodeRange plugin = PluginCodeRange();
    CountAllocationsFrom(plugin.begin, plugin.end);
    std::vector<uint8_t> input =
        ReadFileBytes(std::string(ZELKALAC_SOURCE_DIR "/fuzz/corpus/stream/") + c.corpusFile);
    constexpr size_t kControlBytes = 7;
    ASSERT_GT(input.size(), kControlBytes);
    ASSERT_EQ(input[0], 0x10) << "not an unsized source";
    input.erase(input.begin(), input.begin() + kControlBytes);

    for (const bool sized : {false, true}) {
        SCOPED_TRACE(sized ? "a source that tells its length" : "a source that cannot tell its length");
        ASSERT_NO_FATAL_FAILURE(ExpectBoundedPlay(input, sized, c.framesBeforeTheEnd));
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, StreamFinding, testing::ValuesIn(kKeptFindings),
                         [](const testing::TestParamInfo<KeptFinding>& info) {
                             return std::to_string(info.index);
                         });

// Inputs of the walk fuzz target (five control bytes, the second bit of the
// first telling a source that cannot tell its length), built into a stream
// over such a source.
const KeptFinding kKeptWalkFindings[] = {
    // A fragment run of 15.6 million samples without records, from a 992-byte
    // source: every one was indexed (64 MiB of sizes; 2^25 packets at most).
    // The two packets the 'moov' lists play, then the stream ends.
    {"a fragment run of millions of samples without records", "regress-unsized-fragment-run-without-records",
     8192},
};

class WalkFinding : public testing::TestWithParam<KeptFinding> {};

TEST_P(WalkFinding, AllocatesInProportionToTheSource) {
    const KeptFinding& c = GetParam();
    ASSERT_NE(LoadedPlugin().createFromFile, nullptr);
    CodeRange plugin = PluginCodeRange();
    CountAllocationsFrom(plugin.begin, plugin.end);
    std::vector<uint8_t> input =
        ReadFileBytes(std::string(ZELKALAC_SOURCE_DIR "/fuzz/corpus/walk/") + c.corpusFile);
    constexpr size_t kControlBytes = 5;
    ASSERT_GT(input.size(), kControlBytes);
    ASSERT_EQ(input[0] & 3, 2) << "not a complete source that cannot tell its length";
    input.erase(input.begin(), input.begin() + kControlBytes);
    ExpectBoundedPlay(input, false, c.framesBeforeTheEnd);
}

INSTANTIATE_TEST_SUITE_P(Corpus, WalkFinding, testing::ValuesIn(kKeptWalkFindings),
                         [](const testing::TestParamInfo<KeptFinding>& info) {
                             return std::to_string(info.index);
                         });

}  // namespace
