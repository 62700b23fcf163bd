// The block reader on every kind of source: values taken across block
// edges, a stretch that ends exactly at one, a stretch cut short by the end
// of a sized or unsized source or by arrival that stops, and a host that
// delivers less than asked. Whatever the source, the host is never asked
// for a byte past the stretch, and a source that stops delivering is not
// asked again.
#include <ostream>
#include <vector>

#include "mp4/Mp4TestSupport.h"
#include "source/BlockReader.h"
#include "source/FilePrimitives.h"
#include "support/UnsizedSource.h"

namespace {

// Every 4-byte word holds its own index, big-endian: a value taken from
// the wrong place shows.
std::vector<uint8_t> Numbered(uint32_t words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w = 0; w < words; ++w) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(w >> shift));
    }
    return bytes;
}

enum class Kind {
    kSized,            // a complete file in memory
    kUnsized,          // a source that cannot tell its length
    kArrivingStalled,  // arriving: arrivedWords are there and no more come
    kFirstReadShort,   // a sized file whose first read delivers half
};

struct BlockCase {
    const char* name;
    Kind kind;
    uint32_t fileWords;
    uint32_t stretchWords;  // from word 1 on
    uint32_t capacity;      // bytes of the buffer
    uint32_t entryWords;    // words taken at a time
    uint32_t wantWords;     // words taken before the first take fails (all: the stretch)
    uint32_t wantReads;     // host read calls
    uint32_t arrivedWords = 0;
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

const BlockCase kBlockCases[] = {
    {"stretch ending exactly at a block edge", Kind::kSized, 40, 32, 64, 1, 32, 2},
    {"stretch ending exactly at a block edge, unsized source", Kind::kUnsized, 40, 32, 64, 1, 32, 2},
    {"entries straddling block edges", Kind::kSized, 40, 30, 64, 3, 30, 2},
    {"one entry larger than what is left of the block", Kind::kSized, 40, 36, 16, 3, 36, 12},
    {"stretch past the end of a sized file", Kind::kSized, 21, 32, 64, 1, 20, 3},
    {"stretch past the end of an unsized source", Kind::kUnsized, 21, 32, 64, 1, 20, 3},
    {"entry cut by the end of the source", Kind::kUnsized, 20, 30, 64, 3, 18, 3},
    {"stretch past where arrival stopped", Kind::kArrivingStalled, 40, 32, 64, 1, 20, 3, 21},
    {"a short read is followed by one for the rest", Kind::kFirstReadShort, 40, 32, 64, 1, 32, 3},
};

class BlockReading : public HostTest, public ::testing::WithParamInterface<BlockCase> {
protected:
    HostFile Open(const BlockCase& c) {
        const std::vector<uint8_t> bytes = Numbered(c.fileWords);
        switch (c.kind) {
            case Kind::kSized:
            case Kind::kFirstReadShort: return ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
            case Kind::kUnsized: return OpenUnsizedSource(bytes);
            case Kind::kArrivingStalled:
                return ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 4 * c.arrivedWords, 4);
        }
        return 0;
    }
};

TEST_P(BlockReading, TakesTheStretchAndNoByteBeyond) {
    const BlockCase& c = GetParam();
    HostFile file = Open(c);
    ASSERT_NE(file, 0u);
    ASSERT_EQ(SeekOrReadForward(file, 4), 0u);
    if (c.kind == Kind::kArrivingStalled) ZELKTEST_SetFault(ZELKTEST_FAULT_STALL_ARRIVAL, 1);
    if (c.kind == Kind::kFirstReadShort) ZELKTEST_SetFault(ZELKTEST_FAULT_SHORT_READ, 1);
    ZELKTEST_ResetCalls();
    std::vector<uint8_t> buffer(c.capacity);
    BlockReader reader = StartBlockReader(file, 4 * uint64_t(c.stretchWords), buffer.data(), c.capacity);
    uint32_t taken = 0;
    for (;;) {
        const uint8_t* entry = TakeBlockBytes(reader, 4 * c.entryWords);
        if (entry == nullptr) break;
        for (uint32_t w = 0; w < c.entryWords; ++w) ASSERT_EQ(BE32At(entry + 4 * w), 1 + taken + w);
        taken += c.entryWords;
    }
    EXPECT_EQ(taken, c.wantWords);
    EXPECT_EQ(BlockBytesLeft(reader), 4 * uint64_t(c.stretchWords - c.wantWords));
    // No request beyond the buffer or the stretch, and none after the
    // source stopped delivering: the calls above and no more.
    EXPECT_EQ(ZELKTEST_CallCount("HostReadFile", file), c.wantReads);
    EXPECT_LE(ZELKTEST_LastCall("HostReadFile")[2], c.capacity);
    const uint64_t stretchEnd = 4 * uint64_t(1 + c.stretchWords);
    if (c.wantWords == c.stretchWords) {
        EXPECT_EQ(FilePos(file), stretchEnd);
    }
    EXPECT_EQ(TakeBlockBytes(reader, 4 * c.entryWords), nullptr);
    EXPECT_EQ(ZELKTEST_CallCount("HostReadFile", file), c.wantReads);
}

INSTANTIATE_TEST_SUITE_P(Sources, BlockReading, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(HostTest, BlockReaderSkipsAcrossBlocksAndRefusesWhatItCannotHold) {
    const std::vector<uint8_t> bytes = Numbered(64);
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    uint8_t buffer[16];
    BlockReader reader = StartBlockReader(file, 40 * 4, buffer, sizeof buffer);
    const uint8_t* taken = TakeBlockBytes(reader, 4);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(BE32At(taken), 0u);
    EXPECT_EQ(TakeBlockBytes(reader, 17), nullptr);  // more than the buffer holds
    ASSERT_TRUE(SkipBlockBytes(reader, 4 * 20));     // words 1 to 20, over several blocks
    taken = TakeBlockBytes(reader, 12);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(BE32At(taken), 21u);
    EXPECT_EQ(BE64At(taken + 4), (uint64_t{22} << 32) | 23);
    EXPECT_FALSE(SkipBlockBytes(reader, 4 * 17));  // one word more than is left
    ASSERT_TRUE(SkipBlockBytes(reader, 4 * 15));
    taken = TakeBlockBytes(reader, 4);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(BE32At(taken), 39u);
    EXPECT_EQ(BlockBytesLeft(reader), 0u);
    EXPECT_EQ(TakeBlockBytes(reader, 4), nullptr);
    EXPECT_EQ(FilePos(file), 40u * 4);
}

}  // namespace
