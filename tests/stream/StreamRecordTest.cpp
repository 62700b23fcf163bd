// Creating and releasing stream records. Release must free exactly what a
// record holds at any stage of its life (the sanitizers' leak check sees
// the freeing) and never touch the file.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>

#include "alac/AlacDecoder.h"
#include "index/IndexAppend.h"
#include "stream/StreamRecord.h"
#include "stream/StreamTestSupport.h"

namespace {

template <typename T>
T* Block(size_t count) {
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

// An extender that frees its own block, as a container reader's does.
IndexGrowth NeverGrows(IndexExtender*, PacketIndex&) { return IndexGrowth::kWaiting; }
void FreeExtender(IndexExtender* self) { std::free(self); }

// What a container reader hands over: an index of several arrays (sizes in
// 16 bits and in 32), the configuration bytes and an extender.
void FillTables(StreamRecord& r) {
    ASSERT_TRUE(BeginStretch(r.index, 0));
    for (int i = 0; i < 70; ++i) ASSERT_TRUE(AppendPacket(r.index, 100, 4096 + i % 2));
    r.configBytes = Block<uint8_t>(24);
    r.configSize = 24;
    r.extender = Block<IndexExtender>(1);
    *r.extender = IndexExtender{NeverGrows, FreeExtender, 0};
}

// A decoder whose configuration stopped after its first work array.
void FillHalfConfiguredDecoder(StreamRecord& r) {
    FillTables(r);
    r.decoder = AlacDecoderCreate();
    r.decoder->mixU = Block<int32_t>(4096);
}

void FillConstructed(StreamRecord& r) {
    FillTables(r);
    r.decoder = AlacDecoderCreate();
    r.decoder->mixU = Block<int32_t>(4096);
    r.decoder->mixV = Block<int32_t>(4096);
    r.decoder->predictor = Block<int32_t>(4096);
    r.decoder->shiftBuffer = reinterpret_cast<uint16_t*>(r.decoder->predictor);
    r.stagingBuffer = Block<uint8_t>(4096 * 4);
}

void FillPlayed(StreamRecord& r) {
    FillConstructed(r);
    r.readBuffer = Block<uint8_t>(600);
    r.readBufferSize = 512;
}

struct ReleaseCase {
    const char* name;
    std::function<void(StreamRecord&)> fill;
};

void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.name; }

class ReleaseStreamTest : public StreamTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseStreamTest, FreesWhatIsPresentAndLeavesTheFileOpen) {
    const uint8_t bytes[16] = {};
    HostFile file = ZELKTEST_OpenMemory(bytes, sizeof bytes, 0);
    ContainerTrack track;
    StreamRecord* record = CreateStreamRecord(file, track);
    ASSERT_NE(record, nullptr);
    GetParam().fill(*record);
    ZELKTEST_ResetCalls();
    ReleaseStream(record);
    EXPECT_EQ(ZELKTEST_CallCount(nullptr, 0), 0u);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stages, ReleaseStreamTest,
                         ::testing::Values(ReleaseCase{"file_only", [](StreamRecord&) {}},
                                           ReleaseCase{"walked_tables", FillTables},
                                           ReleaseCase{"decoder_half_configured", FillHalfConfiguredDecoder},
                                           ReleaseCase{"constructed_never_played", FillConstructed},
                                           ReleaseCase{"played", FillPlayed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamRecord, TakesTheTrackOverAndLeavesItEmpty) {
    ContainerTrack track;
    ASSERT_TRUE(BeginStretch(track.index, 512));
    ASSERT_TRUE(AppendPacket(track.index, 100, 4096));
    track.index.playedStart = 7;
    track.configBytes = Block<uint8_t>(24);
    track.configSize = 24;
    uint8_t* config = track.configBytes;
    StreamRecord* record = CreateStreamRecord(77, track);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->file, 77u);
    EXPECT_EQ(record->configBytes, config);
    EXPECT_EQ(record->configSize, 24u);
    EXPECT_EQ(record->index.packetCount, 1u);
    EXPECT_EQ(record->index.playedStart, 7u);
    EXPECT_EQ(GetPacketOffset(record->index, 0), 512u);
    EXPECT_EQ(record->nextPacket, 0u);
    EXPECT_EQ(record->decoder, nullptr);
    EXPECT_EQ(record->extender, nullptr);
    EXPECT_EQ(track.index.packetCount, 0u);
    EXPECT_EQ(track.index.packetSizes, nullptr);
    EXPECT_EQ(track.configBytes, nullptr);
    ReleaseStream(record);
}

}  // namespace
