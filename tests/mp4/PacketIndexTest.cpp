// The packet index over tables set up by hand: durations and sizes, offsets
// through runs of chunks, and the search for the packet holding a sample
// position in both modes on local and still-arriving files.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "index/PacketIndex.h"
#include "mp4/Mp4TestSupport.h"
#include "mp4/TableIndex.h"
#include "source/FilePrimitives.h"
#include "stream/PacketSeek.h"

namespace {

constexpr uint64_t kNoOffset = kNoPosition;

template <typename T>
T* CopyOf(const std::vector<T>& v) {
    if (v.empty()) return nullptr;
    auto* copy = static_cast<T*>(std::malloc(v.size() * sizeof(T)));
    std::memcpy(copy, v.data(), v.size() * sizeof(T));
    return copy;
}

// Tables of a track, and the records of the indexes built from them, whose
// indexes are freed with the track.
struct Track {
    std::vector<TimeToSampleEntry> timeToSample;
    std::vector<uint32_t> sizes;
    std::vector<SampleToChunkEntry> sampleToChunk;
    std::vector<uint64_t> offsets;
    std::deque<StreamRecord> built{};

    Track(std::vector<TimeToSampleEntry> t, std::vector<uint32_t> s, std::vector<SampleToChunkEntry> c,
          std::vector<uint64_t> o)
        : timeToSample(std::move(t)),
          sizes(std::move(s)),
          sampleToChunk(std::move(c)),
          offsets(std::move(o)) {}
    Track(const Track&) = delete;
    ~Track() {
        for (StreamRecord& r : built) ReleasePacketIndex(r.index);
    }

    // A record over the index built from the tables, as the MP4 reader
    // builds it.
    StreamRecord& Record(HostFile file = 0, uint64_t dataStart = 0) {
        Mp4Track mp4;
        mp4.timeToSample = CopyOf(timeToSample);
        mp4.timeToSampleCount = uint32_t(timeToSample.size());
        mp4.sampleSizes = CopyOf(sizes);
        mp4.sampleCount = uint32_t(sizes.size());
        mp4.sampleToChunk = CopyOf(sampleToChunk);
        mp4.sampleToChunkCount = uint32_t(sampleToChunk.size());
        mp4.chunkOffsets = CopyOf(offsets);
        mp4.chunkCount = uint32_t(offsets.size());
        EXPECT_TRUE(BuildIndexFromTables(mp4, dataStart));
        StreamRecord& r = built.emplace_back();
        r.file = file;
        r.dataStart = dataStart;
        r.index = mp4.index;
        mp4.index = PacketIndex{};
        ReleaseMp4Track(mp4);
        return r;
    }
};

const std::vector<uint32_t> kSizes{100, 110, 120, 130, 140, 150, 160, 170, 180, 190};

struct InfoCase {
    const char* name;
    std::vector<TimeToSampleEntry> timeToSample;
    uint32_t packetCount;
    uint32_t n;
    bool found;
    uint32_t duration;
};

void PrintTo(const InfoCase& c, std::ostream* out) { *out << c.name; }

class PacketInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(PacketInfo, AnswersFromTheRuns) {
    const InfoCase& c = GetParam();
    Track track{
        c.timeToSample, std::vector<uint32_t>(kSizes.begin(), kSizes.begin() + c.packetCount), {}, {}};
    StreamRecord record = track.Record();
    uint32_t duration = 0xDEAD, size = 0xBEEF;
    EXPECT_EQ(GetPacketInfo(record.index, c.n, &duration, &size), c.found);
    EXPECT_EQ(duration, c.found ? c.duration : 0xDEADu);
    EXPECT_EQ(size, c.found ? kSizes[c.n] : 0xBEEFu);
}

const std::vector<TimeToSampleEntry> kThreeAndOne{{3, 4096}, {1, 1000}};

INSTANTIATE_TEST_SUITE_P(
    Tables, PacketInfo,
    ::testing::Values(InfoCase{"first_run_start", kThreeAndOne, 5, 0, true, 4096},
                      InfoCase{"first_run_end", kThreeAndOne, 5, 2, true, 4096},
                      InfoCase{"second_run", kThreeAndOne, 5, 3, true, 1000},
                      InfoCase{"beyond_the_runs", kThreeAndOne, 5, 4, false, 0},
                      InfoCase{"beyond_the_sizes", kThreeAndOne, 3, 3, false, 0},
                      InfoCase{"no_runs", {}, 5, 0, false, 0},
                      InfoCase{"constant_size_track", kThreeAndOne, 0, 0, false, 0},
                      InfoCase{"empty_run_skipped", {{0, 7}, {2, 512}}, 5, 0, true, 512},
                      // Counts adding up past 2^32 must not wrap back below n.
                      InfoCase{"counts_past_32_bits", {{2, 10}, {0xFFFFFFFF, 20}}, 5, 3, true, 20}),
    [](const auto& info) { return std::string(info.param.name); });

struct OffsetCase {
    const char* name;
    std::vector<TimeToSampleEntry> timeToSample;
    std::vector<SampleToChunkEntry> sampleToChunk;
    std::vector<uint64_t> offsets;
    uint32_t n;
    uint64_t offset;
};

void PrintTo(const OffsetCase& c, std::ostream* out) { *out << c.name; }

class PacketOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(PacketOffset, FollowsTheChunkRuns) {
    const OffsetCase& c = GetParam();
    Track track{c.timeToSample, kSizes, c.sampleToChunk, c.offsets};
    EXPECT_EQ(GetPacketOffset(track.Record().index, c.n), c.offset);
}

const std::vector<TimeToSampleEntry> kAllTen{{10, 4096}};
const std::vector<uint64_t> kChunkStarts{10000, 20000, 30000, 40000, 50000};

INSTANTIATE_TEST_SUITE_P(
    Tables, PacketOffset,
    ::testing::Values(
        // Chunks 1 and 2 hold 4 packets each, chunks from 3 on hold 2.
        OffsetCase{"runs_first_packet", kAllTen, {{1, 4}, {3, 2}}, kChunkStarts, 0, 10000},
        OffsetCase{"runs_inside_chunk_1",
                   kAllTen,
                   {{1, 4}, {3, 2}},
                   kChunkStarts,
                   3,
                   10000 + 100 + 110 + 120},
        OffsetCase{"runs_inside_chunk_2", kAllTen, {{1, 4}, {3, 2}}, kChunkStarts, 5, 20000 + 140},
        OffsetCase{"runs_chunk_3_starts", kAllTen, {{1, 4}, {3, 2}}, kChunkStarts, 8, 30000},
        OffsetCase{"runs_inside_chunk_3", kAllTen, {{1, 4}, {3, 2}}, kChunkStarts, 9, 30000 + 180},
        OffsetCase{"one_packet_per_chunk", kAllTen, {{1, 1}}, kChunkStarts, 4, 50000},
        OffsetCase{"past_the_last_chunk", kAllTen, {{1, 1}}, kChunkStarts, 5, kNoOffset},
        OffsetCase{"no_chunk_runs", kAllTen, {}, kChunkStarts, 0, kNoOffset},
        OffsetCase{"run_starting_at_chunk_0", kAllTen, {{0, 2}}, kChunkStarts, 1, kNoOffset},
        // Without chunk offsets packets lie back to back from the first (at 0 here).
        OffsetCase{"no_chunk_offsets", kAllTen, {{1, 2}}, {}, 2, 100 + 110},
        // Zero packets per chunk: every later packet counts as in the run's first chunk.
        OffsetCase{"last_run_of_empty_chunks", kAllTen, {{1, 2}, {2, 0}}, kChunkStarts, 4, 20000 + 120 + 130},
        OffsetCase{"earlier_packet_not_described", {{2, 4096}}, {{1, 4}}, kChunkStarts, 3, kNoOffset},
        // 65536 packets per chunk over 65536 chunks spans 2^32 packets.
        OffsetCase{"run_span_past_32_bits",
                   kAllTen,
                   {{1, 0x10000}, {0x10001, 1}},
                   kChunkStarts,
                   5,
                   10000 + 100 + 110 + 120 + 130 + 140},
        OffsetCase{"runs_going_backwards", kAllTen, {{2, 3}, {1, 1}}, kChunkStarts, 4, 30000 + 130}),
    [](const auto& info) { return std::string(info.param.name); });

// Three packets of 4096 sample frames and one of 1000.
class FindPacket : public HostTest {
protected:
    static constexpr uint32_t kDataStart = 64;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(2000);
    Track backToBack{kThreeAndOne, {100, 110, 120, 130}, {}, {}};
    Track chunked{kThreeAndOne, {100, 110, 120, 130}, {{1, 2}}, {500, 1500}};
};

struct SearchCase {
    uint64_t target;
    int64_t start;  // the packet's first sample frame, or -1
    uint32_t packet;
    uint64_t backToBackAt;
    uint64_t chunkedAt;
};

const SearchCase kSearches[] = {
    {0, 0, 0, 64, 500},
    {4095, 0, 0, 64, 500},
    {4096, 4096, 1, 164, 600},
    {8192 + 5, 8192, 2, 274, 1500},
    {12288 + 999, 12288, 3, 394, 1620},
};

TEST_F(FindPacket, PositionsTheFileAtThePacketHoldingTheTarget) {
    for (bool withChunks : {false, true}) {
        HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
        StreamRecord record = (withChunks ? chunked : backToBack).Record(file, kDataStart);
        for (const SearchCase& c : kSearches) {
            SCOPED_TRACE(testing::Message() << "target " << c.target << (withChunks ? " chunked" : ""));
            record.nextPacket = 99;
            EXPECT_EQ(FindPacketAt(record, c.target, false), c.start);
            EXPECT_EQ(record.nextPacket, c.packet);
            EXPECT_EQ(FilePos(file), withChunks ? c.chunkedAt : c.backToBackAt);
        }
    }
}

TEST_F(FindPacket, FailsBeyondTheTracksEndWithoutMoving) {
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    StreamRecord record = chunked.Record(file, kDataStart);
    ASSERT_EQ(SeekOrReadForward(file, 7), 0u);
    record.nextPacket = 2;
    for (uint64_t target : {uint64_t{13288}, uint64_t{13289}, ~uint64_t{0}}) {
        EXPECT_EQ(FindPacketAt(record, target, false), -1);
        EXPECT_EQ(FindPacketAt(record, target, true), -1);
    }
    StreamRecord constant = Track{kThreeAndOne, {}, {}, {}}.Record(file, kDataStart);
    EXPECT_EQ(FindPacketAt(constant, 0, false), -1);
    EXPECT_EQ(record.nextPacket, 2u);
    EXPECT_EQ(FilePos(file), 7u);
}

TEST_F(FindPacket, FailsWhenTheFileCannotBePositioned) {
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    StreamRecord record = chunked.Record(file, kDataStart);
    ASSERT_EQ(SeekOrReadForward(file, 1000), 0u);
    record.nextPacket = 3;
    ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_SEEK, 1);
    EXPECT_EQ(FindPacketAt(record, 0, false), -1);  // behind: no reading backwards
    EXPECT_EQ(record.nextPacket, 3u);
    Track lost{kThreeAndOne, {100, 110, 120, 130}, {{1, 2}}, {500}};  // packets 2 and 3 have no chunk
    StreamRecord noChunk = lost.Record(file, kDataStart);
    ZELKTEST_SetFault(ZELKTEST_FAULT_NONE, 0);
    EXPECT_EQ(FindPacketAt(noChunk, 8192, false), -1);
    EXPECT_EQ(FindPacketAt(noChunk, 8192, true), 0);
    EXPECT_EQ(FilePos(file), 1000u);
}

// Check-only compares the packet's first byte with the end of the file, or
// of what has arrived, and moves nothing.
TEST_F(FindPacket, CheckOnlyTellsWhetherThePacketsFirstByteIsThere) {
    struct Check {
        bool arriving;
        uint64_t target;
        int64_t answer;
    };
    // Chunked packets start at 500, 600, 1500 and 1620; local files hold
    // 1550 bytes, arriving ones 1600 of them have arrived so far.
    const Check checks[] = {{false, 0, 1},   {false, 8192, 1}, {false, 12288, 0},
                            {true, 4096, 1}, {true, 8192, 1},  {true, 12288, 0}};
    std::vector<uint8_t> data(1700);
    for (const Check& c : checks) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << (c.arriving ? " arriving" : " local"));
        HostFile file = c.arriving ? ZELKTEST_OpenArriving(data.data(), data.size(), 1600, 0)
                                   : ZELKTEST_OpenMemory(data.data(), 1550, 0);
        StreamRecord record = chunked.Record(file, kDataStart);
        record.nextPacket = 1;
        EXPECT_EQ(FindPacketAt(record, c.target, true), c.answer);
        EXPECT_EQ(record.nextPacket, 1u);
        EXPECT_EQ(FilePos(file), 0u);
        hostServices->HostCloseFile(file);
    }
}

// A seek within what has arrived succeeds; one to a packet not there yet
// fails and leaves the stream where it was.
TEST_F(FindPacket, NormalModeOnAnArrivingFile) {
    HostFile file = ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 1000, 0);
    StreamRecord record = chunked.Record(file, kDataStart);
    EXPECT_EQ(FindPacketAt(record, 4096, false), 4096);
    EXPECT_EQ(FilePos(file), 600u);
    EXPECT_EQ(FindPacketAt(record, 8192, false), -1);
    EXPECT_EQ(record.nextPacket, 1u);
    EXPECT_EQ(FilePos(file), 600u);
}

}  // namespace

namespace {

// A chunk of many packets is kept in stretches of a bounded number of
// packets; every packet's offset must be right whichever order the packets
// are asked for in (one after the other from a cursor, or by searching),
// and so must the packet found for every sample position.
class PacketIndexStretches : public HostTest {};

TEST_F(PacketIndexStretches, OffsetsAndSearchesOverManyPacketsInOneChunk) {
    constexpr uint32_t kPackets = 300;
    std::vector<uint8_t> bytes(6000);
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    std::vector<uint32_t> sizes(kPackets);
    for (uint32_t i = 0; i < kPackets; ++i) sizes[i] = 1 + i % 7;
    Track track{{{kPackets - 1, 4096}, {1, 100}}, sizes, {{1, kPackets - 1}, {2, 1}}, {1000, 5000}};
    StreamRecord record = track.Record(file);
    std::vector<uint64_t> offsets{1000};
    for (uint32_t i = 0; i + 2 < kPackets; ++i) offsets.push_back(offsets.back() + sizes[i]);
    offsets.push_back(5000);  // the last packet has a chunk of its own
    std::vector<uint32_t> order(kPackets);
    for (uint32_t i = 0; i < kPackets; ++i) order[i] = i;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (uint32_t n : order) ASSERT_EQ(GetPacketOffset(record.index, n), offsets[n]) << "packet " << n;
        // Backwards, then in a scrambled order.
        std::reverse(order.begin(), order.end());
        if (round == 1) {
            for (uint32_t i = 0; i < kPackets; ++i) std::swap(order[i], order[(i * 7919) % kPackets]);
        }
    }
    for (uint32_t n : {0u, 63u, 64u, 65u, 127u, 128u, kPackets - 2}) {
        const uint64_t start = uint64_t(n) * 4096;
        for (uint64_t target : {start, start + 4095}) {
            EXPECT_EQ(FindPacketAt(record, target, false), int64_t(start));
            EXPECT_EQ(record.nextPacket, n);
        }
    }
    const uint64_t last = uint64_t(kPackets - 1) * 4096;
    EXPECT_EQ(FindPacketAt(record, last + 99, false), int64_t(last));
    EXPECT_EQ(record.nextPacket, kPackets - 1);
    EXPECT_EQ(FindPacketAt(record, last + 100, false), -1);
}

}  // namespace
