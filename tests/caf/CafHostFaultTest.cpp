// The host's faults on CAF files: refused stream creation, buffering and
// seeks, stalled arrival, and reads that come back short while the chunks
// are read and while the packets are.
#include <string>

#include "caf/CafParts.h"
#include "e2e/E2eTest.h"
#include "support/ByteCompare.h"

namespace {

const Fixture* CafFixture(const char* name) {
    for (const Fixture& f : CafFixtures()) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

class CafHostFaults : public E2eTest {};

TEST_F(CafHostFaults, ConstructionEndsAsTheHostExpects) {
    struct Case {
        const char* name;
        const char* fixture;
        bool arriving;
        uint32_t fault;
        uint32_t error;
        bool stream;
    };
    const Case cases[] = {
        {"host refuses the stream", "caf-ffmpeg16-stereo", false, ZELKTEST_FAULT_REFUSE_STREAM, 20, false},
        {"host refuses buffering an arriving file", "caf-sndfile16-stereo", true,
         ZELKTEST_FAULT_REFUSE_BUFFERING, 1, false},
        {"no seek back to the start", "caf-sndfile16-stereo", false, ZELKTEST_FAULT_REFUSE_SEEK, 41, false},
        {"no seek back to a table after the data", "caf-ffmpeg16-stereo", false, ZELKTEST_FAULT_REFUSE_SEEK,
         41, false},
        {"arrival stalls after the chunks before the audio", "caf-sndfile16-stereo", true,
         ZELKTEST_FAULT_STALL_ARRIVAL, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture* fixture = CafFixture(c.fixture);
        ASSERT_NE(fixture, nullptr);
        const std::vector<uint8_t> bytes = FixtureFile(*fixture);
        CafParts parts;
        ASSERT_EQ(ReadCafParts(bytes, parts), "");
        ZELKTEST_Reset();
        // An arriving file has its chunks up to the first packet there.
        const size_t audio = bytes.size() - parts.PacketBytes().size();
        const HostFile file = c.arriving ? ZELKTEST_OpenArriving(bytes.data(), bytes.size(), audio + 1, 64)
                                         : ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
        ZELKTEST_SetFault(c.fault, 1);
        const StreamHandle stream = plugin_->createFromFile(file, 0);
        EXPECT_EQ(ZELK_ErrorGetCode(), c.error);
        EXPECT_EQ(stream != 0, c.stream);
        EXPECT_EQ(ZELKTEST_LiveStreamCount(), c.stream ? 1u : 0u);
        EXPECT_EQ(ZELKTEST_OpenFileCount(), 1u);
        ZELKTEST_SetFault(ZELKTEST_FAULT_NONE, 0);
        if (stream != 0) {
            ZELK_StreamFree(stream);
        } else {
            Host().HostCloseFile(file);
        }
        EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
    }
}

// Each read a clean construction makes, in turn coming back short: the file
// is refused, or its stream plays whole packets of the source and ends. A
// short packet read while playing ends the stream at that packet.
TEST_F(CafHostFaults, ShortReadsGiveWholePacketsOrARefusal) {
    for (const char* name : {"caf-sndfile16-stereo", "caf-ffmpeg16-stereo"}) {
        SCOPED_TRACE(name);
        const Fixture* fixture = CafFixture(name);
        ASSERT_NE(fixture, nullptr);
        const std::vector<uint8_t> bytes = FixtureFile(*fixture);
        const std::vector<uint8_t> want = ExpectedPcm(*fixture, false);
        const size_t packetBytes = 4096 * 4;
        ZELKTEST_Reset();
        const HostFile clean = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
        const StreamHandle cleanStream = plugin_->createFromFile(clean, 0);
        ASSERT_NE(cleanStream, 0u);
        const uint32_t reads = ZELKTEST_CallCount("HostReadFile", clean);
        ZELK_StreamFree(cleanStream);
        for (uint32_t n = 1; n <= reads + 25; ++n) {
            SCOPED_TRACE("short read " + std::to_string(n));
            ZELKTEST_Reset();
            const HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
            ZELKTEST_SetFault(ZELKTEST_FAULT_SHORT_READ, n);
            const StreamHandle stream = plugin_->createFromFile(file, 0);
            if (stream == 0) {
                EXPECT_EQ(ZELK_ErrorGetCode(), 41u);
                Host().HostCloseFile(file);
                continue;
            }
            const ReadOutcome got = ReadToEnd(stream, 1000 * 4);
            EXPECT_TRUE(got.ended);
            // Whole packets from the start, or all of it.
            EXPECT_TRUE(got.bytes.size() == want.size() || got.bytes.size() % packetBytes == 0)
                << got.bytes.size();
            EXPECT_TRUE(SameBytes(
                got.bytes,
                std::vector<uint8_t>(want.begin(), want.begin() + std::min(got.bytes.size(), want.size()))));
            ZELK_StreamFree(stream);
            EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
        }
    }
}

}  // namespace
