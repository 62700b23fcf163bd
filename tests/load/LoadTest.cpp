// Many streams at once: a thousand streams over the same small file, half
// of them 16-bit and half float, decoded round-robin in small requests.
// Streams share nothing, so each must give exactly its single-stream
// output. Prints the memory one stream holds (a figure, not a check).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/Fixtures.h"
#include "support/LoadedPlugin.h"
#include "zelk/zelk.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELKALAC_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKALAC_UNDER_ASAN 1
#endif
#endif
#ifdef ZELKALAC_UNDER_ASAN
// From the sanitizer runtime (not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr uint32_t kStreams = 1000;
constexpr uint32_t kRequestFrames = 700;

// Under AddressSanitizer the runtime replaces the C library's allocator, so the figure has to come
// from the sanitizer there.
size_t AllocatedBytes() {
#ifdef ZELKALAC_UNDER_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Real signals on both channels, so that output handed to the wrong stream
// or channel shows.
bool SmallMultiPacket(const Fixture& f, const std::vector<uint8_t>&) {
    // More than 8192 frames means at least 12 requests of 700 frames per stream, so the streams
    // really interleave.
    if (f.channels != 2 || f.bitDepth != 16 || f.frames <= 2 * 4096) return false;
    std::vector<int32_t> source = FixtureSource(f);
    bool distinct = false, sound = false;
    // Samples are interleaved, so each step compares the two channels of one frame. One differing
    // frame and one nonzero first-channel sample are enough.
    for (size_t i = 0; i + 1 < source.size(); i += 2) {
        distinct = distinct || source[i] != source[i + 1];
        sound = sound || source[i] != 0;
    }
    return distinct && sound;
}

struct LiveStream {
    HostFile file = 0;
    StreamHandle handle = 0;
    bool floatOutput = false;
    size_t delivered = 0;
    bool ended = false;
    bool mismatch = false;
};

TEST(Load, ThousandStreamsRoundRobinEachExact) {
    const Fixture* fixture = SmallestFixture(SmallMultiPacket);
    if (fixture == nullptr) GTEST_SKIP() << "no small stereo fixture";
    ASSERT_TRUE(PluginLoaded());
    std::vector<uint8_t> file = FixtureFile(*fixture);
    // Indexed by `floatOutput`: false picks the 16-bit bytes, true the float ones.
    const std::vector<uint8_t> expected[2] = {ExpectedPcm(*fixture, false), ExpectedPcm(*fixture, true)};

    ZELKTEST_Reset();
    std::vector<LiveStream> streams(kStreams);
    // Taken once `streams` has its storage, so that the vector counts in neither figure. Opening
    // every file before the next reading likewise keeps the file copies out of the per-stream
    // numbers.
    size_t beforeFiles = AllocatedBytes();
    for (LiveStream& stream : streams) stream.file = ZELKTEST_OpenMemory(file.data(), file.size(), 0);
    size_t beforeStreams = AllocatedBytes();
    for (uint32_t i = 0; i < kStreams; ++i) {
        streams[i].floatOutput = i % 2 == 1;
        streams[i].handle =
            LoadedPlugin().createFromFile(streams[i].file, streams[i].floatOutput ? kStreamFlagFloat : 0);
        ASSERT_NE(streams[i].handle, 0u) << "stream " << i;
    }
    size_t afterCreate = AllocatedBytes();
    ASSERT_EQ(ZELKTEST_LiveStreamCount(), kStreams);

    // Sized for float, the wider output: 700 frames * 2 channels * 4 bytes = 5600. One buffer
    // serves all streams because each answer is compared before the next call overwrites it.
    std::vector<uint8_t> buffer(kRequestFrames * fixture->channels * 4);
    size_t afterFirstRound = 0;
    for (uint32_t round = 0, live = kStreams; live != 0; ++round) {
        // Turns a stream that never reports its end into a failure instead of a hang.
        ASSERT_LT(round, 100000u) << "streams never ended";
        live = 0;
        for (LiveStream& stream : streams) {
            if (stream.ended) continue;
            uint32_t length = kRequestFrames * fixture->channels * (stream.floatOutput ? 4 : 2);
            uint32_t answer = ZELK_ChannelGetData(stream.handle, buffer.data(), length);
            // The end flag shares the answer with the byte count and must be masked off first.
            uint32_t written = answer & ~kStreamProcEnded;
            const std::vector<uint8_t>& want = expected[stream.floatOutput];
            // The two length checks come before the comparison, so it cannot run past the buffer
            // or the expected bytes. A mismatch is only recorded, and the other streams go on.
            if (written > length || stream.delivered + written > want.size() ||
                !std::equal(buffer.begin(), buffer.begin() + written, want.begin() + long(stream.delivered)))
                stream.mismatch = true;
            stream.delivered += written;
            stream.ended = (answer & kStreamProcEnded) != 0;
            live += stream.ended ? 0 : 1;
        }
        // By now every stream has answered one request, so memory it first allocates while
        // decoding is included.
        if (round == 0) afterFirstRound = AllocatedBytes();
    }
    for (uint32_t i = 0; i < kStreams; ++i) {
        EXPECT_FALSE(streams[i].mismatch) << "stream " << i;
        // A stream that ends early matches in every byte it gave; only the total shows the loss.
        EXPECT_EQ(streams[i].delivered, expected[streams[i].floatOutput].size()) << "stream " << i;
    }
    std::printf(
        "[ load ] %u streams over %s (%zu bytes, %u channels): %zu bytes per stream built, "
        "%zu once playing (plug-in and the host's stream entry; the file copy excluded)\n",
        kStreams, fixture->name.c_str(), file.size(), fixture->channels,
        (afterCreate - beforeStreams) / kStreams, (afterFirstRound - beforeStreams) / kStreams);
    std::printf("[ load ] host file copies: %zu bytes per stream\n",
                (beforeStreams - beforeFiles) / kStreams);

    // The test closes no file itself, so the open-file count reaches zero only if freeing a stream
    // also closes its file.
    for (LiveStream& stream : streams) ZELK_StreamFree(stream.handle);
    EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
}

}  // namespace
