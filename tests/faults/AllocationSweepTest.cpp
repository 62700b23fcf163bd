// Every allocation the plug-in makes, failed one at a time: construction
// and playback are run with the n-th allocation failing, for n = 1, 2, ...
// until a run sees no failure. A failure before the stream exists must end
// in error 41 with no stream and the file still the caller's; one while
// playing may only end the stream early (a read buffer that cannot grow) or
// drop frames. Nothing may crash or leak.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "AllocationFaults.h"
#include "PluginCode.h"
#include "support/ByteCompare.h"
#include "support/Fixtures.h"
#include "support/LoadedPlugin.h"
#include "support/StreamReading.h"
#include "zelk/zelk.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELKALAC_HAVE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKALAC_HAVE_LSAN 1
#endif
#endif
#ifdef ZELKALAC_HAVE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr uint32_t kMaxSites = 200;

struct SweepCase {
    const char* name;
    bool (*pick)(const Fixture&, const std::vector<uint8_t>&);
    bool floatOutput;
    uint32_t requestFrames;  // sample frames per request
    bool caf = false;        // picked among the CAF files
    bool mkv = false;        // picked among the Matroska files
};

bool StereoSixteen(const Fixture& f, const std::vector<uint8_t>&) {
    return f.channels == 2 && f.bitDepth == 16 && f.frames > 2 * 4096;
}
// Four channels are delivered in the codec's order, which is not the order
// of the encoder's source; the others match it.
bool Multichannel(const Fixture& f, const std::vector<uint8_t>&) {
    return f.channels >= 3 && f.channels != 4 && f.frames > 4096;
}
bool Deep(const Fixture& f, const std::vector<uint8_t>&) { return f.bitDepth > 16 && f.frames > 4096; }

// A fragmented file, its packets in many fragments: the index grows while
// they are read.
bool ManyFragments(const Fixture& f, const std::vector<uint8_t>&) {
    return f.name.find("frag-every-frame") != std::string::npos;
}

// CAF files: libsndfile's table comes before the audio, ffmpeg's after.
bool CafTableFirst(const Fixture& f, const std::vector<uint8_t>&) {
    return f.encoder == "caf-sndfile" && f.frames > 2 * 4096;
}
bool CafTableLast(const Fixture& f, const std::vector<uint8_t>&) {
    return f.encoder == "caf-ffmpeg" && f.channels != 4 && f.frames > 2 * 4096;
}

// Matroska files: ffmpeg's one frame a block, mkvmerge's laced blocks.
bool MkvFfmpeg(const Fixture& f, const std::vector<uint8_t>&) {
    return f.encoder == "mkv-ffmpeg" && f.channels == 2 && f.frames > 2 * 4096;
}
bool MkvLaced(const Fixture& f, const std::vector<uint8_t>&) {
    return f.encoder == "mkv-mkvmerge" && f.channels == 2 && f.frames > 2 * 4096;
}

const SweepCase kSweepCases[] = {
    {"stereo 16-bit, whole-frame requests", StereoSixteen, false, 4096},
    {"multichannel through the staging buffer", Multichannel, false, 1000},
    {"deep samples as floats, odd requests", Deep, true, 333},
    {"fragmented, a fragment a frame", ManyFragments, false, 1000},
    {"CAF with its table first, odd requests", CafTableFirst, false, 1000, true},
    {"CAF with its table last, as floats", CafTableLast, true, 4096, true},
    {"Matroska as ffmpeg writes it, odd requests", MkvFfmpeg, false, 1000, false, true},
    {"Matroska laced by mkvmerge, as floats", MkvLaced, true, 4096, false, true},
};

// The smallest file of `fixtures` that passes the pick, or null.
const Fixture* SmallestAmong(const std::vector<Fixture>& fixtures,
                             bool (*pick)(const Fixture&, const std::vector<uint8_t>&)) {
    const Fixture* best = nullptr;
    size_t bestSize = 0;
    for (const Fixture& f : fixtures) {
        const std::vector<uint8_t> file = FixtureFile(f);
        if (file.empty() || !pick(f, file)) continue;
        if (best == nullptr || file.size() < bestSize) {
            best = &f;
            bestSize = file.size();
        }
    }
    return best;
}

struct RunOutcome {
    bool injected = false;
    uint32_t counted = 0;
    StreamHandle stream = 0;
    uint32_t error = 0;
    uint32_t filesOpenAfterCreate = 0;
    uint32_t streamsAfterCreate = 0;
    PlayResult first;
    uint64_t seekReached = ~uint64_t{0};
    PlayResult second;
    uint32_t filesLeft = 0;
    uint32_t streamsLeft = 0;
};

RunOutcome RunWithFailure(const std::vector<uint8_t>& file, const SweepCase& c, uint32_t channels,
                          uint32_t n) {
    RunOutcome out;
    ZELKTEST_Reset();
    HostFile source = ZELKTEST_OpenMemory(file.data(), file.size(), 0);
    uint32_t bytesPerFrame = channels * (c.floatOutput ? 4 : 2);
    uint32_t request = c.requestFrames * bytesPerFrame;
    uint32_t maxCalls = uint32_t(file.size()) + 64;

    FailNthAllocation(n);
    out.stream = LoadedPlugin().createFromFile(source, c.floatOutput ? kStreamFlagFloat : 0);
    out.error = ZELK_ErrorGetCode();
    out.filesOpenAfterCreate = ZELKTEST_OpenFileCount();
    out.streamsAfterCreate = ZELKTEST_LiveStreamCount();
    if (out.stream != 0) {
        out.first = PlayStream(out.stream, request, maxCalls);
        uint64_t length = ZELK_ChannelGetLength(out.stream, 0);
        out.seekReached = ZELK_ChannelSetPosition(out.stream, length / 2 / bytesPerFrame * bytesPerFrame, 0);
        out.second = PlayStream(out.stream, request, maxCalls);
        ZELK_StreamFree(out.stream);
    } else {
        Host().HostCloseFile(source);
    }
    DisarmAllocationFailure();
    out.injected = AllocationFailureInjected();
    out.counted = AllocationsCounted();
    out.filesLeft = ZELKTEST_OpenFileCount();
    out.streamsLeft = ZELKTEST_LiveStreamCount();
    return out;
}

void CheckOutcome(const RunOutcome& out, const std::vector<uint8_t>& expected, uint32_t n) {
    SCOPED_TRACE("failing allocation " + std::to_string(n));
    EXPECT_EQ(out.filesLeft, 0u);
    EXPECT_EQ(out.streamsLeft, 0u);
    if (out.stream == 0) {
        EXPECT_TRUE(out.injected) << "no stream although nothing failed";
        EXPECT_EQ(out.error, uint32_t{kHostErrorFileFormat});
        EXPECT_EQ(out.filesOpenAfterCreate, 1u) << "the file must stay the caller's";
        EXPECT_EQ(out.streamsAfterCreate, 0u);
        return;
    }
    EXPECT_EQ(out.error, uint32_t{kHostOk});
    EXPECT_TRUE(out.first.ended);
    EXPECT_TRUE(out.second.ended);
    if (!out.injected) {
        EXPECT_TRUE(SameBytes(out.first.bytes, expected));
    } else {
        // Only the read buffer is obtained while playing: without it the
        // stream ends, having delivered whole frames before the failure.
        EXPECT_TRUE(SameBytes(out.first.bytes, Slice(expected, 0, out.first.bytes.size())));
    }
    ASSERT_NE(out.seekReached, ~uint64_t{0});
    ASSERT_LE(out.seekReached, expected.size());
    EXPECT_TRUE(SameBytes(out.second.bytes, Slice(expected, size_t(out.seekReached), expected.size())));
}

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class AllocationSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(AllocationSweep, EveryAllocationFailingEndsCleanly) {
    const SweepCase& c = GetParam();
    const Fixture* fixture = c.caf   ? SmallestAmong(CafFixtures(), c.pick)
                             : c.mkv ? SmallestAmong(MkvFixtures(), c.pick)
                                     : SmallestFixture(c.pick);
    if (fixture == nullptr) GTEST_SKIP() << "no fixture for: " << c.name;
    ASSERT_TRUE(PluginLoaded());
    CodeRange plugin = PluginCodeRange();
    ASSERT_LT(plugin.begin, plugin.end);
    CountAllocationsFrom(plugin.begin, plugin.end);

    std::vector<uint8_t> file = FixtureFile(*fixture);
    std::vector<uint8_t> expected = ExpectedPcm(*fixture, c.floatOutput);

    uint32_t sites = 0;
    for (uint32_t n = 1; n <= kMaxSites; ++n) {
        RunOutcome out = RunWithFailure(file, c, fixture->channels, n);
        CheckOutcome(out, expected, n);
        if (!out.injected) break;
        sites = n;
        ASSERT_LT(n, kMaxSites) << "allocations never ran out";
    }
    EXPECT_GT(sites, 0u) << "the plug-in made no allocation at all";
    std::printf("[ %s ] %s: %u allocation sites failed one at a time\n", fixture->name.c_str(), c.name,
                sites);
#ifdef ZELKALAC_HAVE_LSAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory leaked under a failed allocation";
#endif
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AllocationSweep, testing::ValuesIn(kSweepCases),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                             return std::to_string(info.index);
                         });

}  // namespace
