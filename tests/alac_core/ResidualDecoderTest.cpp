#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alac/AlacDecoder.h"
#include "alac/Kernels.h"
#include "alac/ResidualDecoder.h"
#include "alac_core/CoreTestSupport.h"
#include "alac_core/RandomInputs.h"

namespace {

constexpr int32_t kSentinel = 0x5A5A5A5A;
constexpr uint32_t kGuardValues = 8;

const GolombParams kDefault = Params(10, 40, 14);

struct DecodeResult {
    int32_t status;
    std::vector<int32_t> written;  // out up to the first untouched entry
    uint64_t bitsUsed;
    bool guardIntact;
};

// Decodes into an array of count entries followed by guard entries, all
// preset to a sentinel; the reader starts startBit bits into the packet.
DecodeResult Decode(const std::vector<uint8_t>& bytes, uint32_t startBit, const GolombParams& params,
                    uint32_t count, int32_t chanBits) {
    PacketBuffer packet(bytes);
    BitReader reader = packet.Reader();
    SkipBits(reader, startBit);
    std::vector<int32_t> out(count + kGuardValues, kSentinel);
    DecodeResult result;
    result.status = DecodeResiduals(params, reader, out.data(), count, chanBits);
    result.bitsUsed = BitsConsumed(reader);
    uint32_t written = 0;
    while (written < count && out[written] != kSentinel) ++written;
    result.written.assign(out.begin(), out.begin() + written);
    result.guardIntact = true;
    for (uint32_t i = count; i < out.size(); ++i) result.guardIntact &= out[i] == kSentinel;
    return result;
}

struct CodeCase {
    const char* name;
    std::string bits;
    uint32_t startBit;
    GolombParams params;
    int32_t chanBits;
    uint32_t count;
    int32_t status;
    std::vector<int32_t> residuals;
    uint64_t bitsUsed;  // from the first bit of the packet
};

class ResidualCodes : public testing::TestWithParam<CodeCase> {};

TEST_P(ResidualCodes, DecodeToTheResidualsAndStopAfterTheLastBitUsed) {
    const CodeCase& c = GetParam();
    DecodeResult result = Decode(BytesFromBits(c.bits), c.startBit, c.params, c.count, c.chanBits);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.written, c.residuals);
    EXPECT_EQ(result.bitsUsed, c.bitsUsed);
    EXPECT_TRUE(result.guardIntact);
}

// Fields are spaced for reading: value codes, zero runs, escapes.
INSTANTIATE_TEST_SUITE_P(
    Table, ResidualCodes,
    testing::Values(
        // Value 2, run of 1, value 3 after the run (d = 4), value 0, escape 5.
        CodeCase{"ValuesRunAndEscape",
                 "110 010 1110 0 111111111 0000000000000101",
                 0,
                 kDefault,
                 16,
                 5,
                 kAlacOk,
                 {1, 0, 2, 0, -3},
                 36},
        CodeCase{"SameCodesFromBit3",
                 "101 110 010 1110 0 111111111 0000000000000101",
                 3,
                 kDefault,
                 16,
                 5,
                 kAlacOk,
                 {1, 0, 2, 0, -3},
                 39},
        CodeCase{"ValueThenRunOfTwo", "0 00011 00", 0, kDefault, 16, 3, kAlacOk, {0, 0, 0}, 6},
        // The run is rejected unwritten, but its code has been read.
        CodeCase{"RunLongerThanWhatIsLeft", "0 00011 00", 0, kDefault, 16, 2, kAlacBadData, {0}, 6},
        CodeCase{"RunSetsZeroModeForTheNextValue", "0 00010 0 0", 0, kDefault, 16, 3, kAlacOk, {0, 0, -1}, 7},
        CodeCase{"CountZeroTouchesNothing", "11111111", 0, kDefault, 16, 0, kAlacOk, {}, 0},
        // Eight ones are still a Rice code; a suffix of 0 or 1 is one bit short.
        CodeCase{"EightOnesAreNotAnEscape", "11111111 0 1", 0, kDefault, 16, 1, kAlacOk, {4}, 9},
        // History 6656 gives k = 4: suffix 6 (full length), then suffix 1
        // (its last bit left for the next code).
        CodeCase{"ParameterFourBothSuffixKinds",
                 "110 0110 10 0001",
                 0,
                 Params(6656, 0, 14),
                 16,
                 2,
                 kAlacOk,
                 {-18, -8},
                 12},
        CodeCase{"KLimitCapsTheParameter", "10 11", 0, Params(6656, 0, 2), 16, 1, kAlacOk, {-3}, 4},
        // kLimit 0: a value is its run of ones alone, the zero bit left over.
        CodeCase{"KLimitZeroValueIsItsPrefix",
                 "11 0 0011 0",
                 0,
                 Params(10, 0, 0),
                 16,
                 3,
                 kAlacOk,
                 {0, 0, 0},
                 7},
        // The run parameter 4 is not capped by kLimit 2, its multiplier is:
        // 2 * (15 & 3) + 2.
        CodeCase{"KMaskLimitsTheRunMultiplier",
                 "0 110 0011",
                 0,
                 Params(10, 0, 2),
                 16,
                 9,
                 kAlacOk,
                 {0, 0, 0, 0, 0, 0, 0, 0, 0},
                 8},
        CodeCase{"RunParameterEightAtHistoryZero",
                 "0 0 00000010",
                 0,
                 Params(0, 0, 14),
                 16,
                 2,
                 kAlacOk,
                 {0, 0},
                 10},
        CodeCase{"RunParameterThreeAtHistory127",
                 "0 0 110",
                 0,
                 Params(127, 0, 14),
                 16,
                 6,
                 kAlacOk,
                 {0, 0, 0, 0, 0, 0},
                 5},
        // 70000 sets h to 65535: no run follows, the next value has k = 7
        // and no zero-mode bonus.
        CodeCase{"EscapeAboveClampSetsHistory",
                 "111111111 00010001000101110000 0 0000011",
                 0,
                 kDefault,
                 20,
                 2,
                 kAlacOk,
                 {35000, 1},
                 37},
        // 65535 right after a run has d = 65536: not clamped, h = 65536 * 40
        // and so k = 12 for the next value.
        CodeCase{"ClampLooksAtTheValueNotTheSum",
                 "0 00010 111111111 1111111111111111 0 100000000000",
                 0,
                 kDefault,
                 16,
                 4,
                 kAlacOk,
                 {0, 0, 32768, -1024},
                 44},
        // A 32-bit escape that spans five bytes.
        CodeCase{"WideEscapeAcrossFiveBytes",
                 "10110 111111111 10001001101010111100110111101111",
                 5,
                 kDefault,
                 32,
                 1,
                 kAlacOk,
                 {-0x44D5E6F8},
                 46},
        // d = 0xFFFFFFFF is odd; d + 1 wraps to 0.
        CodeCase{"AllOnesEscapeUnfoldsToZero",
                 "111111111 11111111111111111111111111111111",
                 0,
                 kDefault,
                 32,
                 1,
                 kAlacOk,
                 {0},
                 41},
        // An escape inside a run, at the first bit of a byte, after a code
        // ending in 1, whose 9 + 16 ones are followed by 0 0 (k = 2, mult 0
        // keeps it): 25 ones from that bit and a short suffix, and also 25
        // from the bit before, up to the end of that bit's 4-byte window.
        // Its start is that byte's first bit, not the bit before. The zeros
        // after the codes let the run hold all six values.
        CodeCase{"EscapeOfExactly25OnesAtAByteAfterAOne",
                 "1011 1011 111111111 1111111111111111 00 00 00" + std::string(128, '0'),
                 0,
                 Params(1000, 0, 14),
                 16,
                 6,
                 kAlacOk,
                 {-3, -3, -32768, 0, 0, 0},
                 39},
        // k = 23 at bit 7: the window holds only 16 of the suffix bits, the
        // other 7 read as 0 although the packet has ones there.
        CodeCase{"SuffixBeyondTheWindowReadsAsZero",
                 "0000000 11111111 0 11111111111111111111111 1111111",
                 7,
                 Params(0xFFFFFFFFu, 0, 23),
                 16,
                 1,
                 kAlacOk,
                 {-37748668},
                 39},
        // A reader that ends inside the byte at end passes; one that ends
        // in the byte after it does not.
        CodeCase{"EndingInsideTheByteAtEndPasses",
                 "0000 0100",
                 4,
                 Params(6656, 0, 14),
                 16,
                 1,
                 kAlacOk,
                 {-4},
                 9},
        CodeCase{"EndingBeyondTheByteAtEndFails",
                 "11111111 10000000",
                 0,
                 kDefault,
                 16,
                 1,
                 kAlacBadData,
                 {0},
                 25},
        CodeCase{"ReaderAtEndOnEntry", "11111111", 8, kDefault, 16, 1, kAlacBadData, {}, 8},
        CodeCase{"ValueWouldStartAtEnd",
                 "0000 0000",
                 0,
                 Params(6656, 0, 14),
                 16,
                 10,
                 kAlacBadData,
                 {0, 0},
                 8},
        CodeCase{"ChanBitsZeroIsRejected", "00000000", 0, kDefault, 0, 4, kAlacBadData, {}, 0},
        CodeCase{"ChanBits33IsRejected", "00000000", 0, kDefault, 33, 4, kAlacBadData, {}, 0},
        // From 2^30 on, h * 4 wraps: where the wrapped test passes a run
        // would need a parameter far outside 1..8, so the channel fails.
        CodeCase{"WrappedRunTestFails",
                 "00000000 00000000 00000000 00000000",
                 0,
                 Params(0x40000000u, 0, 14),
                 16,
                 2,
                 kAlacBadData,
                 {0},
                 14},
        CodeCase{"WrappedRunTestFailsAt127",
                 "00000000 00000000 00000000 00000000",
                 0,
                 Params(0x4000007Fu, 0, 14),
                 16,
                 2,
                 kAlacBadData,
                 {0},
                 14},
        CodeCase{"HugeHistoryWithoutRunDecodes",
                 "00000000 00000000 00000000 00000000",
                 0,
                 Params(0x40000080u, 0, 14),
                 16,
                 2,
                 kAlacOk,
                 {0, 0},
                 28}),
    [](const testing::TestParamInfo<CodeCase>& info) { return info.param.name; });

// The decoding written out plainly, one field at a time from the bytes, with
// a 64-bit position and no shortcuts: what the loops are checked against.
// Bytes beyond the buffer read as 0, as the zeroed padding does.
struct ReferenceResult {
    int32_t status;
    std::vector<int32_t> written;
    uint64_t bitsUsed;  // from the reader's byte on entry
};

class ReferenceBits {
public:
    ReferenceBits(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint32_t Bit(uint64_t p) const {
        const uint64_t byte = p / 8;
        return byte < size_ ? (bytes_[byte] >> (7 - p % 8)) & 1 : 0;
    }
    // The 4 bytes at p / 8 shifted left by p mod 8: the window of every code.
    uint32_t Window(uint64_t p) const {
        uint32_t w = 0;
        for (uint32_t i = 0; i < 32; ++i) w = (w << 1) | Bit(p - p % 8 + i);
        return w << (p % 8);
    }
    uint32_t Exact(uint64_t p, uint32_t width) const {
        uint32_t v = 0;
        for (uint32_t i = 0; i < width; ++i) v = (v << 1) | Bit(p + i);
        return v;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
};

uint32_t LeadingOnes(uint32_t w) {
    uint32_t n = 0;
    while (n < 32 && (w >> (31 - n)) & 1) ++n;
    return n;
}

// A Rice code at p with parameter k and multiplier m; moves p past it.
uint32_t ReferenceRice(const ReferenceBits& bits, uint64_t& p, uint32_t k, uint32_t m) {
    const uint32_t w = bits.Window(p);
    const uint32_t ones = LeadingOnes(w);
    const uint32_t v = k == 0 ? 0 : uint32_t((uint64_t(w) << (ones + 1)) & 0xFFFFFFFFu) >> (32 - k);
    if (v >= 2) {
        p += ones + 1 + k;
        return ones * m + v - 1;
    }
    p += ones + k;
    return ones * m;
}

ReferenceResult ReferenceDecode(const uint8_t* start, size_t size, uint32_t bitIndex,
                                const GolombParams& params, uint32_t count, uint32_t chanBits) {
    const ReferenceBits bits(start, size);
    ReferenceResult result{kAlacOk, {}, bitIndex};
    if (count == 0) return result;
    if (uint64_t{bitIndex} >= uint64_t{size} * 8) return ReferenceResult{kAlacBadData, {}, bitIndex};
    uint64_t p = bitIndex;
    uint32_t h = params.history;
    uint32_t z = 0;
    for (;;) {
        uint32_t top = 31;
        while (((((h >> 9) + 3) >> top) & 1) == 0) --top;
        const uint32_t k = std::min(top, params.kLimit);
        uint32_t n;
        if (LeadingOnes(bits.Window(p)) > 8) {
            n = bits.Exact(p + 9, chanBits);
            p += 9 + chanBits;
        } else {
            n = ReferenceRice(bits, p, k, (1u << k) - 1);
        }
        const uint32_t d = n + z;
        result.written.push_back((d & 1) == 0 ? int32_t(d / 2) : -int32_t((d + 1) / 2));
        z = 0;
        if (n > 65535) {
            h = 65535;
        } else {
            h = h + d * params.historyMult - ((params.historyMult * h) >> 9);
            if (uint32_t(h * 4) < 512 && result.written.size() < count) {
                // The decoder's choice for a history whose h * 4 wrapped.
                if (h >= 128) {
                    result.status = kAlacBadData;
                    break;
                }
                uint32_t r;
                if (LeadingOnes(bits.Window(p)) > 8) {
                    r = bits.Exact(p + 9, 16);
                    p += 25;
                } else {
                    uint32_t zeros = 0;
                    while (zeros < 32 && ((h >> (31 - zeros)) & 1) == 0) ++zeros;
                    const uint32_t kz = zeros + ((h + 16) >> 6) - 24;
                    r = ReferenceRice(bits, p, kz, ((1u << kz) - 1) & params.kMask);
                }
                if (r > count - result.written.size()) {
                    result.status = kAlacBadData;
                    break;
                }
                result.written.insert(result.written.end(), r, 0);
                h = 0;
                z = r < 65535 ? 1 : 0;
            }
        }
        if (result.written.size() == count) break;
        if (p >= uint64_t{size} * 8) {
            result.status = kAlacBadData;
            break;
        }
    }
    // The reader stops a byte past end however far the codes ran, and a
    // reader left beyond end fails the call.
    result.bitsUsed = std::min<uint64_t>(p, (uint64_t{size} + 1) * 8 + p % 8);
    if (result.bitsUsed / 8 > size) result.status = kAlacBadData;
    return result;
}

// Random streams of every density against the plain decoding, through the
// portable loop (each kernel level is checked against that loop in
// KernelLevelTest.cpp): the same values, status and end position, state
// (history, zero mode) carried across every value.
TEST(ResidualDecoder, PortableLoopMatchesThePlainDecodingOnRandomStreams) {
    RandomStreams streams(20261224);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const ResidualInput in = streams.Next();
        const ReferenceResult want =
            ReferenceDecode(in.bytes.data(), in.bytes.size(), in.startBit, in.params, in.count, in.chanBits);
        PacketBuffer packet(in.bytes);
        BitReader reader = packet.Reader();
        SkipBits(reader, in.startBit);
        std::vector<int32_t> out(in.count, kSentinel);
        const int32_t status =
            DecodeResiduals(in.params, reader, out.data(), in.count, int32_t(in.chanBits), PortableKernels());
        out.resize(want.written.size());
        ASSERT_EQ(status, want.status) << "iteration " << iteration;
        ASSERT_EQ(out, want.written) << "iteration " << iteration;
        ASSERT_EQ(BitsConsumed(reader), want.bitsUsed) << "iteration " << iteration;
    }
}

TEST(ResidualDecoder, NoOutputArrayLeavesTheReader) {
    PacketBuffer packet(BytesFromBits("0000"));
    BitReader reader = packet.Reader();
    EXPECT_EQ(DecodeResiduals(kDefault, reader, nullptr, 4, 16), kAlacBadData);
    EXPECT_EQ(reader.cur, packet.data());
    EXPECT_EQ(reader.bitIndex, 0u);
}

// The history can reach the wrapped run test through its own updates, with
// mult * h wrapping in 32 bits on the way: from history 10 at multiplier 446
// (the largest a configuration and a channel give), these values, each an
// escape, leave h = 0x40000058 after the last, and the channel fails there,
// as it does for a history that starts there. Files reach the test only
// this way (a configuration's history is one byte).
TEST(ResidualDecoder, HistoryWrappedByItsUpdatesFailsAtTheRunTest) {
    const uint32_t values[] = {44402, 58651, 65027, 42067, 48358, 43863, 56234, 64935, 54728, 55474, 61351,
                               52439, 46879, 43075, 55986, 40928, 52773, 54180, 59904, 64978, 65138, 40069,
                               62801, 54594, 48727, 63643, 47496, 59370, 43349, 50401, 41002, 40731, 40833,
                               61284, 57741, 40301, 52491, 62494, 47097, 53831, 63784, 40951, 57289, 47264,
                               65024, 54348, 56246, 58116, 47637, 51327, 47565, 62178, 47169, 64934, 53851};
    std::string bits;
    std::vector<int32_t> residuals;
    for (const uint32_t n : values) {
        bits += "111111111";
        for (int bit = 15; bit >= 0; --bit) bits += (n >> bit) & 1 ? '1' : '0';
        residuals.push_back((n & 1) == 0 ? int32_t(n / 2) : -int32_t((n + 1) / 2));
    }
    bits += std::string(64, '0');
    const uint32_t count = 100;
    for (const AlacKernels* kernels : {&PortableKernels(), &Kernels()}) {
        PacketBuffer packet(BytesFromBits(bits));
        BitReader reader = packet.Reader();
        std::vector<int32_t> out(count, kSentinel);
        EXPECT_EQ(DecodeResiduals(Params(10, 446, 14), reader, out.data(), count, 16, *kernels),
                  kAlacBadData);
        out.resize(residuals.size());
        EXPECT_EQ(out, residuals);
        EXPECT_EQ(BitsConsumed(reader), 25 * residuals.size());
    }
}

// A run of 65535 or more ends zero mode; a shorter one adds 1 to the next
// value.
TEST(ResidualDecoder, LongestRunsLeaveZeroModeOff) {
    for (uint32_t run : {65534u, 65535u}) {
        std::string runBits;
        for (int bit = 15; bit >= 0; --bit) runBits += (run >> bit) & 1 ? '1' : '0';
        const uint32_t count = run + 2;
        DecodeResult result = Decode(BytesFromBits("0 111111111 " + runBits + " 0"), 0, kDefault, count, 16);
        std::vector<int32_t> expected(count, 0);
        expected.back() = run < 65535 ? -1 : 0;
        EXPECT_EQ(result.status, kAlacOk) << run;
        EXPECT_EQ(result.written, expected) << run;
        EXPECT_EQ(result.bitsUsed, 27u) << run;
    }
}

// Garbage of every size and kind, with exactly kPacketPadding bytes after the
// packet: no read leaves the buffer (the sanitizer builds check that), no
// value lands beyond count, and the reader never runs more than a byte past
// end; a success never leaves it past end.
TEST(ResidualDecoder, GarbagePacketsStayInsideTheirBuffers) {
    std::mt19937 random(20261222);
    auto pick = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    const uint32_t histories[] = {0, 1, 10, 127, 128, 6656, 65535, 0x3FFFFFFF, 0x40000000, 0xFFFFFFFF};
    for (int iteration = 0; iteration < 30000; ++iteration) {
        std::vector<uint8_t> bytes(pick(1, 40));
        const uint32_t fill = pick(0, 3);  // random, all ones, mostly ones, mostly zeros
        for (uint8_t& byte : bytes) {
            uint8_t noise = uint8_t(pick(0, 255));
            byte = fill == 0 ? noise : fill == 1 ? 0xFF : fill == 2 ? (noise | 0xEF) : (noise & 0x11);
        }
        const uint32_t history = pick(0, 1) ? histories[pick(0, 9)] : uint32_t(random());
        const uint32_t mult = pick(0, 3) ? pick(0, 446) : uint32_t(random());
        const GolombParams params = Params(history, mult, pick(0, 40));
        const uint32_t count = pick(0, 3) ? pick(1, 64) : pick(1, 5000);
        const int32_t chanBits = int32_t(pick(1, 32));
        const uint32_t startBit = pick(0, 7);

        PacketBuffer packet(bytes);
        BitReader reader = packet.Reader();
        SkipBits(reader, startBit);
        std::unique_ptr<int32_t[]> out(new int32_t[count + kGuardValues]);
        for (uint32_t i = 0; i < count + kGuardValues; ++i) out[i] = kSentinel;
        int32_t status = DecodeResiduals(params, reader, out.get(), count, chanBits);

        ASSERT_TRUE(status == kAlacOk || status == kAlacBadData);
        ASSERT_LE(reader.cur, reader.end + 1);
        if (status == kAlacOk) {
            ASSERT_LE(reader.cur, reader.end);
        }
        ASSERT_GE(BitsConsumed(reader), startBit);
        for (uint32_t i = count; i < count + kGuardValues; ++i)
            ASSERT_EQ(out[i], kSentinel) << "wrote beyond count at iteration " << iteration;
    }
}

}  // namespace
