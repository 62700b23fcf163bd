/*
 * Pins down how the bit reader moves through a packet: the value a read gives, where the cursor
 * stands afterwards, and what happens at and past the end. A table of single operations covers
 * positions inside the packet, and separate tests cover bit order, the initial state, the
 * remaining count and overruns. Each test builds its packet in a PacketBuffer, whose zeroed
 * padding is what reads past the end are expected to return.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "alac/BitReader.h"
#include "alac_core/CoreTestSupport.h"

namespace {

enum class Op { Read, Skip, Align };

// For reads and skips, endByte * 8 + endBit equals startBit + n. Align rows leave n at 0, and
// value is ignored unless op is Read.
struct OpCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t startBit;  // bits skipped before the operation
    Op op;
    uint32_t n;
    uint32_t value;    // for Read
    uint32_t endByte;  // cur - packet start afterwards
    uint32_t endBit;   // bitIndex afterwards
};

class BitReaderOps : public testing::TestWithParam<OpCase> {};

TEST_P(BitReaderOps, GiveTheValueAndPosition) {
    const OpCase& c = GetParam();
    PacketBuffer packet(c.bytes);
    BitReader reader = packet.Reader();
    SkipBits(reader, c.startBit);
    switch (c.op) {
        case Op::Read: EXPECT_EQ(ReadBits(reader, c.n), c.value); break;
        case Op::Skip: SkipBits(reader, c.n); break;
        case Op::Align: AlignToByte(reader); break;
    }
    EXPECT_EQ(reader.cur - packet.data(), ptrdiff_t(c.endByte));
    EXPECT_EQ(reader.bitIndex, c.endBit);
    // The end must stay put whatever the operation, because BitsConsumed finds the packet start
    // from it.
    EXPECT_EQ(reader.end, packet.data() + packet.size());
}

// In FourBitsAcrossBytes the read starts at bit 6: the last two bits of 0x03 and the first two of
// 0xC0 give 1111, and 6 + 4 = 10 leaves the cursor at byte 1, bit 2.
INSTANTIATE_TEST_SUITE_P(
    Table, BitReaderOps,
    testing::Values(
        OpCase{"ZeroBitsAtStart", {0xAB, 0xCD}, 0, Op::Read, 0, 0, 0, 0},
        OpCase{"ZeroBitsInsideAByte", {0xFF, 0xFF}, 5, Op::Read, 0, 0, 0, 5},
        OpCase{"FourBitsAcrossBytes", {0x03, 0xC0}, 6, Op::Read, 4, 0xF, 1, 2},
        OpCase{"TwentyFiveBitsAtBit7", {0x01, 0xFF, 0x00, 0xFF, 0x80}, 7, Op::Read, 25, 0x1FF00FF, 4, 0},
        OpCase{"ThirtyTwoBitsOnByte", {0x12, 0x34, 0x56, 0x78, 0x9A}, 0, Op::Read, 32, 0x12345678, 4, 0},
        // Only 4 bytes are loaded: the bits that would come from 0x9A are 0.
        OpCase{"ThirtyTwoBitsAtBit3", {0x12, 0x34, 0x56, 0x78, 0x9A}, 3, Op::Read, 32, 0x91A2B3C0, 4, 3},
        OpCase{"OneBit", {0x40}, 1, Op::Read, 1, 1, 0, 2},
        OpCase{"SkipThirteenFromBit5", {0, 0, 0, 0}, 5, Op::Skip, 13, 0, 2, 2},
        OpCase{"SkipZero", {0, 0}, 3, Op::Skip, 0, 0, 0, 3},
        OpCase{"AlignOnBoundary", {0, 0}, 8, Op::Align, 0, 0, 1, 0},
        OpCase{"AlignFromBit1", {0, 0}, 1, Op::Align, 0, 0, 1, 0},
        OpCase{"AlignFromBit7", {0, 0}, 7, Op::Align, 0, 0, 1, 0}),
    [](const testing::TestParamInfo<OpCase>& info) { return info.param.name; });

TEST(BitReader, ReadBitWalksEachByteFromTheTop) {
    PacketBuffer packet({0xA5, 0xFF});
    BitReader reader = packet.Reader();
    std::vector<uint32_t> bits;
    for (int i = 0; i < 8; ++i) bits.push_back(ReadBit(reader));
    EXPECT_EQ(bits, (std::vector<uint32_t>{1, 0, 1, 0, 0, 1, 0, 1}));
    EXPECT_EQ(reader.cur, packet.data() + 1);
    EXPECT_EQ(reader.bitIndex, 0u);
    // The ninth bit comes from 0xFF, so the reader has really crossed into the second byte.
    EXPECT_EQ(ReadBit(reader), 1u);
}

TEST(BitReader, MakeBitReaderCoversThePacket) {
    PacketBuffer packet({1, 2, 3});
    BitReader reader = packet.Reader();
    EXPECT_EQ(reader.cur, packet.data());
    EXPECT_EQ(reader.end, packet.data() + 3);
    EXPECT_EQ(reader.bitIndex, 0u);
    EXPECT_EQ(reader.byteSize, 3u);
}

TEST(BitReader, BitsRemainingCountsToEndAndStopsAtZero) {
    PacketBuffer packet({0, 0, 0});
    BitReader reader = packet.Reader();
    EXPECT_EQ(BitsRemaining(reader), 24u);
    SkipBits(reader, 5);
    EXPECT_EQ(BitsRemaining(reader), 19u);
    SkipBits(reader, 19);
    EXPECT_EQ(BitsRemaining(reader), 0u);
    // Three bits past the end must still count as 0; an unsigned difference would wrap to a huge
    // number.
    SkipBits(reader, 3);
    EXPECT_EQ(BitsRemaining(reader), 0u);
}

// Positions up to one byte and 7 bits past end stay exact; anything further
// stops at end + 1, however far the skip.
TEST(BitReader, AdvancePastEndStopsOneBytePastEnd) {
    PacketBuffer packet({0xFF, 0xFF});
    const uint8_t* end = packet.data() + 2;
    BitReader reader = packet.Reader();
    struct Step {
        uint32_t skip;
        const uint8_t* cur;
        uint32_t bitIndex;
    };
    // The bit index keeps moving modulo 8 even when the byte pointer is held: from bit 7, skipping
    // 0xFFFFFFFF gives 7 + 0xFFFFFFFF, which is 6 modulo 8.
    for (const Step& step : {Step{16, end, 0}, Step{7, end, 7}, Step{1, end + 1, 0}, Step{7, end + 1, 7},
                             Step{8, end + 1, 7}, Step{0xFFFFFFFFu, end + 1, 6}}) {
        SkipBits(reader, step.skip);
        EXPECT_EQ(reader.cur, step.cur) << "after skipping " << step.skip;
        EXPECT_EQ(reader.bitIndex, step.bitIndex) << "after skipping " << step.skip;
    }

    // Starts near the front because a bit sum wrapped to 32 bits, 3 + 0xFFFFFFFF = 2, would leave
    // the cursor in the first byte; the steps above already stand at the limit and could not show
    // that.
    BitReader far = packet.Reader();
    SkipBits(far, 3);
    SkipBits(far, 0xFFFFFFFFu);
    EXPECT_EQ(far.cur, end + 1);
    EXPECT_EQ(BitsRemaining(far), 0u);
}

// Header fields are read without checks between them; however many reads a
// malformed frame makes, every load stays in the padding, which reads as 0.
TEST(BitReader, ReadsPastEndStayInThePadding) {
    PacketBuffer packet({0xFF, 0xFF, 0xFF});
    BitReader reader = packet.Reader();
    EXPECT_EQ(ReadBits(reader, 20), 0xFFFFFu);
    // Four one bits are left after the first 20, and four padding zeros fill the rest: 0xF0.
    EXPECT_EQ(ReadBits(reader, 8), 0xF0u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(ReadBits(reader, 32), 0u);
        EXPECT_EQ(ReadBit(reader), 0u);
        // Aligning from inside the byte at end + 1 would step to end + 2, so this must hold the
        // same limit as the reads.
        AlignToByte(reader);
    }
    EXPECT_EQ(reader.cur, reader.end + 1);
}

}  // namespace
