// The file primitives over host files that can and cannot seek: values
// read big-endian with 0 for bytes a short read leaves out, and forward
// positioning that reads in pieces, never goes backwards and never loops
// on a read that brings nothing.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host/PluginGlobals.h"
#include "mp4/Mp4TestSupport.h"
#include "source/FilePrimitives.h"

namespace {

// A user file the test controls: it may refuse every seek, hide its
// length, or stop delivering at some position.
struct ScriptedFile {
    std::vector<uint8_t> bytes;
    bool canSeek = true;
    bool lengthKnown = true;
    uint64_t deliversUpTo = ~uint64_t{0};
    uint64_t position = 0;
};

ScriptedFile* scripted = nullptr;

uint64_t ScriptedLength(uint32_t) { return scripted->lengthKnown ? scripted->bytes.size() : kNoPosition; }
uint32_t ScriptedRead(void* buffer, uint32_t length, uint32_t) {
    uint64_t end = std::min<uint64_t>(scripted->bytes.size(), scripted->deliversUpTo);
    uint64_t count = scripted->position < end ? std::min<uint64_t>(length, end - scripted->position) : 0;
    std::memcpy(buffer, scripted->bytes.data() + scripted->position, count);
    scripted->position += count;
    return uint32_t(count);
}
uint32_t ScriptedSeek(uint64_t offset, uint32_t) {
    if (!scripted->canSeek || offset > scripted->bytes.size()) return 0;
    scripted->position = offset;
    return 1;
}
void ScriptedClose(uint32_t) {}

const ZELK_FILEPROCS kScriptedProcs{ScriptedClose, ScriptedLength, ScriptedRead, ScriptedSeek};

std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7);
    return bytes;
}

class FilePrimitives : public HostTest {
protected:
    HostFile OpenScripted(ScriptedFile& file) {
        scripted = &file;
        return ZELKTEST_OpenUser(&kScriptedProcs, 0, 0);
    }
};

TEST_F(FilePrimitives, ReadValuesBigEndian) {
    const uint8_t bytes[] = {0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 'a', 'l', 'a', 'c', 0xFE};
    HostFile file = ZELKTEST_OpenMemory(bytes, sizeof bytes, 0);
    EXPECT_EQ(ReadBE16(file), 0x1234u);
    EXPECT_EQ(ReadBE32(file), 0x89ABCDEFu);
    EXPECT_EQ(ReadTag(file), MakeTag("alac"));
    EXPECT_EQ(FilePos(file), 10u);
    // One byte left: the missing three read as 0, then nothing is left.
    EXPECT_EQ(ReadBE32(file), 0xFE000000u);
    EXPECT_EQ(ReadBE32(file), 0u);
    EXPECT_EQ(ReadBE16(file), 0u);
}

TEST_F(FilePrimitives, ShortReadsYieldZeroForTheMissingBytes) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1, 2, 3, 4, 5, 6, 7, 8};
    HostFile file = ZELKTEST_OpenMemory(bytes, sizeof bytes, 0);
    ZELKTEST_SetFault(ZELKTEST_FAULT_SHORT_READ, 1);
    EXPECT_EQ(ReadBE32(file), 0x12340000u);
    ZELKTEST_SetFault(ZELKTEST_FAULT_SHORT_READ, 1);
    EXPECT_EQ(ReadBE16(file), 0x5600u);
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    ZELKTEST_SetFault(ZELKTEST_FAULT_SHORT_READ, 1);
    EXPECT_EQ(ReadBytes(file, 8, buffer), 4u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8),
              (std::vector<uint8_t>{0x78, 0x9A, 0xBC, 1, 0, 0, 0, 0}));
}

struct ForwardCase {
    const char* name;
    size_t size;
    bool canSeek;
    bool lengthKnown;
    uint64_t deliversUpTo;
    uint64_t start;
    uint64_t target;
    uint32_t result;
    uint64_t endsAt;
    uint32_t reads;  // HostReadFile calls made by the positioning
};

void PrintTo(const ForwardCase& c, std::ostream* out) { *out << c.name; }

class SeekOrReadForwardTest : public FilePrimitives, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(SeekOrReadForwardTest, PositionsOrRefuses) {
    const ForwardCase& c = GetParam();
    ScriptedFile state{Counting(c.size), true, c.lengthKnown, c.deliversUpTo};
    HostFile file = OpenScripted(state);
    ASSERT_NE(file, 0u);
    ASSERT_EQ(SeekOrReadForward(file, c.start), 0u);
    state.canSeek = c.canSeek;
    ZELKTEST_ResetCalls();
    EXPECT_EQ(SeekOrReadForward(file, c.target), c.result);
    EXPECT_EQ(FilePos(file), c.endsAt);
    EXPECT_EQ(ZELKTEST_CallCount("HostReadFile", file), c.reads);
    if (c.reads != 0) {
        EXPECT_LE(ZELKTEST_LastCall("HostReadFile")[2], 1024u);
    }
}

constexpr uint64_t kAll = ~uint64_t{0};

INSTANTIATE_TEST_SUITE_P(
    Files, SeekOrReadForwardTest,
    ::testing::Values(
        ForwardCase{"seekable_forward", 10000, true, true, kAll, 100, 5000, 0, 5000, 0},
        ForwardCase{"seekable_backward", 10000, true, true, kAll, 5000, 100, 0, 100, 0},
        ForwardCase{"unseekable_backward", 10000, false, true, kAll, 5000, 100, 1, 5000, 0},
        ForwardCase{"unseekable_forward_in_pieces", 10000, false, true, kAll, 100, 2600, 0, 2600, 3},
        ForwardCase{"unseekable_to_where_it_stands", 10000, false, true, kAll, 700, 700, 0, 700, 0},
        // The data beyond the target must be at least as long as the stretch skipped.
        ForwardCase{"unseekable_too_little_beyond", 3000, false, true, kAll, 0, 2000, 1, 0, 0},
        ForwardCase{"unseekable_beyond_the_end", 3000, false, true, kAll, 0, 3100, 1, 0, 0},
        ForwardCase{"unseekable_without_a_received_end", 10000, false, false, kAll, 0, 100, 1, 0, 0},
        ForwardCase{"read_that_brings_nothing", 10000, false, true, 1500, 0, 2500, 1, 1500, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A file still arriving refuses seeks beyond what has arrived; reading
// forward there is refused too, since nothing has arrived beyond the target.
TEST_F(FilePrimitives, ArrivingFileIsNotReadPastWhatHasArrived) {
    std::vector<uint8_t> bytes = Counting(8000);
    HostFile file = ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 1000, 0);
    EXPECT_EQ(SeekOrReadForward(file, 900), 0u);
    EXPECT_EQ(FilePos(file), 900u);
    EXPECT_EQ(SeekOrReadForward(file, 4000), 1u);
    EXPECT_EQ(FilePos(file), 900u);
    EXPECT_EQ(ZELKTEST_ArrivalWaits(file), 0u);
}

}  // namespace
