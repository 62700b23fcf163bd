// Faults of the host's file and stream services, from the stand-in's fault
// controls: refused stream creation, refused buffering, refused seeks, short
// reads and arrival that stalls.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "support/ByteCompare.h"
#include "support/Fixtures.h"
#include "support/LoadedPlugin.h"
#include "support/Mp4Layout.h"
#include "support/StreamReading.h"
#include "zelk/zelk.h"

namespace {

bool StereoSixteen(const Fixture& f, const std::vector<uint8_t>& file) {
    FileLayout layout{};
    return f.channels == 2 && f.bitDepth == 16 && ReadFileLayout(file, layout).empty() && layout.moovFirst &&
           layout.packets.size() >= 3;
}

bool MediaFirst(const Fixture& f, const std::vector<uint8_t>& file) {
    FileLayout layout{};
    return f.channels <= 2 && ReadFileLayout(file, layout).empty() && !layout.moovFirst;
}

struct Subject {
    const Fixture* fixture = nullptr;
    std::vector<uint8_t> file;
    FileLayout layout{};
    std::vector<int32_t> source;
};

Subject LoadSubject(bool (*pick)(const Fixture&, const std::vector<uint8_t>&)) {
    Subject s;
    s.fixture = SmallestFixture(pick);
    if (s.fixture == nullptr) return s;
    s.file = FixtureFile(*s.fixture);
    ReadFileLayout(s.file, s.layout);
    s.source = FixtureSource(*s.fixture);
    return s;
}

// Expected 16-bit output of packets [first, last).
std::vector<uint8_t> PacketsOutput(const Subject& s, size_t first, size_t last) {
    uint64_t from = 0, to = 0;
    for (size_t i = 0; i < last; ++i) {
        if (i < first) from += s.layout.packets[i].duration;
        to += s.layout.packets[i].duration;
    }
    return ExpectedOutput(s.source, s.fixture->bitDepth, s.fixture->channels, false, size_t(from),
                          size_t(to));
}

// An arriving file whose track description and first packet's position
// are there: the stream can be built and then waits for the packets.
uint64_t HeaderBytes(const Subject& s) {
    return s.layout.moovFirst ? s.layout.packets[0].offset + 1 : s.file.size();
}

enum class Source { kComplete, kArrivingHeaderThere };

struct ConstructionCase {
    const char* name;
    bool mediaFirstFile;
    Source source;
    uint32_t fault;
    uint32_t expectedError;
    bool expectStream;
    uint32_t filesOpenAfter;  // before the test closes anything
    uint32_t streamsLeft;
};

// The file of a failed construction stays open for its caller; a stream
// that was created and then given up must not outlive the failure.
const ConstructionCase kConstructionCases[] = {
    {"host refuses the stream", false, Source::kComplete, ZELKTEST_FAULT_REFUSE_STREAM,
     kHostErrorIllegalParam, false, 1, 0},
    {"host refuses buffering an arriving file", false, Source::kArrivingHeaderThere,
     ZELKTEST_FAULT_REFUSE_BUFFERING, kHostErrorBuffering, false, 1, 0},
    {"complete file needs no buffering", false, Source::kComplete, ZELKTEST_FAULT_REFUSE_BUFFERING, kHostOk,
     true, 1, 1},
    {"no seek back to the start", false, Source::kComplete, ZELKTEST_FAULT_REFUSE_SEEK, kHostErrorFileFormat,
     false, 1, 0},
    {"arriving file with media first", true, Source::kArrivingHeaderThere, ZELKTEST_FAULT_NONE,
     kHostErrorMediaFirst, false, 1, 0},
    {"arrival stalls after the header", false, Source::kArrivingHeaderThere, ZELKTEST_FAULT_STALL_ARRIVAL,
     kHostOk, true, 1, 1},
};

void PrintTo(const ConstructionCase& c, std::ostream* out) { *out << c.name; }

class ConstructionFault : public testing::TestWithParam<ConstructionCase> {};

TEST_P(ConstructionFault, EndsAsTheHostExpects) {
    const ConstructionCase& c = GetParam();
    Subject s = LoadSubject(c.mediaFirstFile ? MediaFirst : StereoSixteen);
    if (s.fixture == nullptr) GTEST_SKIP() << "no fixture for: " << c.name;
    ASSERT_TRUE(PluginLoaded());
    ZELKTEST_Reset();
    HostFile file = 0;
    if (c.source == Source::kComplete) {
        file = ZELKTEST_OpenMemory(s.file.data(), s.file.size(), 0);
    } else {
        file = ZELKTEST_OpenArriving(s.file.data(), s.file.size(), HeaderBytes(s), 64);
    }
    ASSERT_NE(file, 0u);
    if (c.fault != ZELKTEST_FAULT_NONE) ZELKTEST_SetFault(c.fault, 1);

    StreamHandle stream = LoadedPlugin().createFromFile(file, 0);
    EXPECT_EQ(ZELK_ErrorGetCode(), c.expectedError);
    EXPECT_EQ(stream != 0, c.expectStream);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), c.filesOpenAfter);
    EXPECT_EQ(ZELKTEST_LiveStreamCount(), c.streamsLeft);
    if (stream != 0) {
        ZELK_StreamFree(stream);
    } else {
        Host().HostCloseFile(file);
    }
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
    EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, ConstructionFault, testing::ValuesIn(kConstructionCases),
                         [](const testing::TestParamInfo<ConstructionCase>& info) {
                             return std::to_string(info.index);
                         });

StreamHandle OpenComplete(const Subject& s, HostFile* file) {
    ZELKTEST_Reset();
    *file = ZELKTEST_OpenMemory(s.file.data(), s.file.size(), 0);
    return LoadedPlugin().createFromFile(*file, 0);
}

// The n-th packet read comes back short: the stream delivers the packets
// before it and ends there, whichever packet it is.
TEST(HostFaults, ShortReadEndsTheStreamAtThatPacket) {
    Subject s = LoadSubject(StereoSixteen);
    if (s.fixture == nullptr) GTEST_SKIP() << "no stereo fixture";
    ASSERT_TRUE(PluginLoaded());
    uint32_t request = 1000 * 4;
    for (size_t packet = 0; packet < s.layout.packets.size(); ++packet) {
        SCOPED_TRACE("short read of packet " + std::to_string(packet));
        HostFile file = 0;
        StreamHandle stream = OpenComplete(s, &file);
        ASSERT_NE(stream, 0u);
        ZELKTEST_SetFault(ZELKTEST_FAULT_SHORT_READ, uint32_t(packet + 1));
        PlayResult played = PlayStream(stream, request, 10000);
        EXPECT_TRUE(played.ended);
        EXPECT_TRUE(SameBytes(played.bytes, PacketsOutput(s, 0, packet)));
        ZELK_StreamFree(stream);
    }
}

// Short reads while the box walk reads the header: the walk takes the
// missing bytes as zeros, so it either refuses the file or builds a stream
// that plays to an end; it never leaves a stream or loses the file.
TEST(HostFaults, ShortReadsDuringConstruction) {
    Subject s = LoadSubject(StereoSixteen);
    if (s.fixture == nullptr) GTEST_SKIP() << "no stereo fixture";
    ASSERT_TRUE(PluginLoaded());
    // Every read a clean construction makes, each in turn coming back short.
    ZELKTEST_Reset();
    HostFile clean = ZELKTEST_OpenMemory(s.file.data(), s.file.size(), 0);
    StreamHandle cleanStream = LoadedPlugin().createFromFile(clean, 0);
    ASSERT_NE(cleanStream, 0u);
    uint32_t reads = ZELKTEST_CallCount("HostReadFile", clean);
    ASSERT_GT(reads, 0u);
    for (uint32_t n = 1; n <= reads; ++n) {
        SCOPED_TRACE("short read " + std::to_string(n));
        ZELKTEST_Reset();
        HostFile file = ZELKTEST_OpenMemory(s.file.data(), s.file.size(), 0);
        ZELKTEST_SetFault(ZELKTEST_FAULT_SHORT_READ, n);
        StreamHandle stream = LoadedPlugin().createFromFile(file, 0);
        uint32_t error = ZELK_ErrorGetCode();
        if (stream == 0) {
            EXPECT_EQ(error, uint32_t{kHostErrorFileFormat});
            EXPECT_EQ(ZELKTEST_OpenFileCount(), 1u);
            EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
            Host().HostCloseFile(file);
            continue;
        }
        EXPECT_EQ(error, uint32_t{kHostOk});
        PlayResult played = PlayStream(stream, 4096 * 4, uint32_t(s.file.size()) + 64);
        EXPECT_TRUE(played.ended);
        EXPECT_FALSE(played.idleCall);
        ZELK_StreamFree(stream);
        EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
    }
}

// A file that cannot seek is still played by reading forward; a seek
// backwards is refused with error 7 and leaves the stream where it was,
// one forward reaches its packet by reading.
TEST(HostFaults, RefusedSeeksStillPlayForward) {
    Subject s = LoadSubject(StereoSixteen);
    if (s.fixture == nullptr) GTEST_SKIP() << "no stereo fixture";
    ASSERT_TRUE(PluginLoaded());
    HostFile file = 0;
    StreamHandle stream = OpenComplete(s, &file);
    ASSERT_NE(stream, 0u);
    ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_SEEK, 1);

    size_t packets = s.layout.packets.size();
    uint32_t request = 4096 * 4;
    PlayResult first = PlayStream(stream, request, 1);  // packet 0
    EXPECT_TRUE(SameBytes(first.bytes, PacketsOutput(s, 0, 1)));

    std::vector<uint8_t> skipped = PacketsOutput(s, 0, 2);
    uint64_t forward = skipped.size();  // the first byte of packet 2
    EXPECT_EQ(ZELK_ChannelSetPosition(stream, forward, 0), forward);
    PlayResult rest = PlayStream(stream, request, 10000);
    EXPECT_TRUE(rest.ended);
    EXPECT_TRUE(SameBytes(rest.bytes, PacketsOutput(s, 2, packets)));

    EXPECT_EQ(ZELK_ChannelSetPosition(stream, 0, 0), ~uint64_t{0});
    EXPECT_EQ(ZELK_ErrorGetCode(), uint32_t{kHostErrorPosition});
    uint8_t probe[16];
    EXPECT_EQ(ZELK_ChannelGetData(stream, probe, sizeof probe), kStreamProcEnded);
    ZELK_StreamFree(stream);
}

// While arrival stalls the stream waits (calls return without the end flag
// and without output); once bytes arrive again it delivers exactly the
// file's audio.
TEST(HostFaults, StalledArrivalWaitsThenResumes) {
    Subject s = LoadSubject(StereoSixteen);
    if (s.fixture == nullptr) GTEST_SKIP() << "no stereo fixture";
    ASSERT_TRUE(PluginLoaded());
    ZELKTEST_Reset();
    HostFile file = ZELKTEST_OpenArriving(s.file.data(), s.file.size(), HeaderBytes(s), 97);
    StreamHandle stream = LoadedPlugin().createFromFile(file, 0);
    ASSERT_NE(stream, 0u);
    ZELKTEST_SetFault(ZELKTEST_FAULT_STALL_ARRIVAL, 1);
    uint32_t request = 4096 * 4;
    std::vector<uint8_t> buffer(request);
    for (int call = 0; call < 5; ++call) {
        uint32_t answer = ZELK_ChannelGetData(stream, buffer.data(), request);
        EXPECT_EQ(answer, 0u) << "call " << call;
    }
    ZELKTEST_SetFault(ZELKTEST_FAULT_STALL_ARRIVAL, 0);
    PlayResult played = PlayStream(stream, request, 100000, file, 97);
    EXPECT_TRUE(played.ended);
    EXPECT_TRUE(SameBytes(played.bytes, PacketsOutput(s, 0, s.layout.packets.size())));
    ZELK_StreamFree(stream);
}

}  // namespace
