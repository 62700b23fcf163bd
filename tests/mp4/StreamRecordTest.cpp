// Creating and releasing stream records. Release must free exactly what a
// record holds at any stage of its life (valgrind checks the freeing) and
// never touch the file.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>

#include "alac/AlacDecoder.h"
#include "index/StreamRecord.h"
#include "mp4/Mp4TestSupport.h"

namespace {

// calloc returns zeroed memory from the C heap. The entries need no real values, because these
// tests look only at what is freed.
template <typename T>
T* Block(size_t count) {
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

// Each count matches the block beside it, and the two stretch arrays share one count. The decoder
// and both buffers are left alone so that later stages can add them.
void FillTables(StreamRecord& r) {
    r.timeToSample = Block<TimeToSampleEntry>(2);
    r.timeToSampleCount = 2;
    r.packetSizes = Block<uint32_t>(4);
    r.packetCount = 4;
    r.chunkOffsets = Block<uint64_t>(2);
    r.chunkCount = 2;
    r.sampleToChunk = Block<SampleToChunkEntry>(1);
    r.sampleToChunkCount = 1;
    r.stretchOffsets = Block<uint64_t>(2);
    r.stretchFirstPackets = Block<uint32_t>(2);
    r.stretchCount = r.stretchCapacity = 2;
    r.durationRuns = Block<DurationRun>(1);
    r.durationRunCount = r.durationRunCapacity = 1;
    r.configBytes = Block<uint8_t>(24);
    r.configSize = 24;
}

// A decoder whose configuration stopped after its first work array.
void FillHalfConfiguredDecoder(StreamRecord& r) {
    FillTables(r);
    r.decoder = AlacDecoderCreate();
    // Only this work array is set. The decoder's other pointers stay as AlacDecoderCreate left
    // them, so release meets a decoder that holds only part of its arrays.
    r.decoder->mixU = Block<int32_t>(4096);
}

void FillConstructed(StreamRecord& r) {
    FillTables(r);
    r.decoder = AlacDecoderCreate();
    r.decoder->mixU = Block<int32_t>(4096);
    r.decoder->mixV = Block<int32_t>(4096);
    r.decoder->predictor = Block<int32_t>(4096);
    // shiftBuffer is a second pointer into the predictor block, not a block of its own. A free
    // through each of them would be a double free.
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

class ReleaseStreamTest : public HostTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseStreamTest, FreesWhatIsPresentAndLeavesTheFileOpen) {
    const uint8_t bytes[16] = {};
    HostFile file = ZELKTEST_OpenMemory(bytes, sizeof bytes, 0);
    StreamRecord* record = CreateStreamRecord(file);
    ASSERT_NE(record, nullptr);
    GetParam().fill(*record);
    // Cleared after creating and filling, so the zero expected below counts the host calls of
    // ReleaseStream alone.
    ZELKTEST_ResetCalls();
    ReleaseStream(record);
    EXPECT_EQ(ZELKTEST_CallCount(nullptr, 0), 0u);
    // The one open file is the one opened above: the record refers to it but does not own it.
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stages, ReleaseStreamTest,
                         ::testing::Values(ReleaseCase{"file_only", [](StreamRecord&) {}},
                                           ReleaseCase{"walked_tables", FillTables},
                                           ReleaseCase{"decoder_half_configured", FillHalfConfiguredDecoder},
                                           ReleaseCase{"constructed_never_played", FillConstructed},
                                           ReleaseCase{"played", FillPlayed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamRecord, IsCreatedZeroFilledWithItsFile) {
    // 77 is only a number here: no file was opened under it.
    StreamRecord* record = CreateStreamRecord(77);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->file, 77u);
    StreamRecord zero;
    // memset clears the padding as well, and memcmp compares it, so the created record must be
    // zero between its fields too.
    std::memset(&zero, 0, sizeof zero);
    zero.file = 77;
    EXPECT_EQ(std::memcmp(record, &zero, sizeof zero), 0);
    ReleaseStream(record);
}

}  // namespace
