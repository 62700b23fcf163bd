// Damaged files: cut short anywhere, a packet's bits flipped or replaced,
// random bytes changed anywhere. Every frame decodes on its own, so damage
// to one packet may change or drop that packet's output only, and a cut
// file delivers every whole packet before the cut. No damage may make the
// stream procedure return without progress or without end.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/ByteCompare.h"
#include "support/Fixtures.h"
#include "support/LoadedPlugin.h"
#include "support/Mp4Layout.h"
#include "support/StreamReading.h"
#include "zelk/zelk.h"

namespace {

// Byte offset of sample frame `frame` in the output of a stream.
size_t OutputOffset(uint64_t frame, uint32_t channels, bool floatOutput) {
    return size_t(frame * channels * (floatOutput ? 4 : 2));
}

bool SmallStereo(const Fixture& f, const std::vector<uint8_t>& file) {
    FileLayout layout{};
    return f.channels == 2 && f.bitDepth == 16 && ReadFileLayout(file, layout).empty() && layout.moovFirst &&
           layout.packets.size() >= 3;
}

struct Subject {
    const Fixture* fixture = nullptr;
    std::vector<uint8_t> file;
    FileLayout layout{};
    std::vector<uint8_t> expected;    // the whole source as 16-bit output
    std::vector<size_t> packetStart;  // output byte where each packet starts, and the end
};

const Subject& LoadSubject() {
    static Subject s = [] {
        Subject loaded;
        loaded.fixture = SmallestFixture(SmallStereo);
        if (loaded.fixture == nullptr) return loaded;
        loaded.file = FixtureFile(*loaded.fixture);
        ReadFileLayout(loaded.file, loaded.layout);
        loaded.expected = ExpectedPcm(*loaded.fixture, false);
        uint64_t frame = 0;
        for (const PacketSpan& packet : loaded.layout.packets) {
            loaded.packetStart.push_back(OutputOffset(frame, 2, false));
            frame += packet.duration;
        }
        loaded.packetStart.push_back(OutputOffset(frame, 2, false));
        return loaded;
    }();
    return s;
}

struct DamagedRun {
    StreamHandle stream = 0;
    uint32_t error = 0;
    PlayResult played;
};

// Builds a stream over the bytes and plays it to its end.
DamagedRun Play(const std::vector<uint8_t>& bytes, uint32_t requestBytes, uint32_t maxCalls) {
    DamagedRun run;
    ZELKTEST_Reset();
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    run.stream = LoadedPlugin().createFromFile(file, 0);
    run.error = ZELK_ErrorGetCode();
    if (run.stream == 0) {
        Host().HostCloseFile(file);
        return run;
    }
    run.played = PlayStream(run.stream, requestBytes, maxCalls);
    ZELK_StreamFree(run.stream);
    return run;
}

class Damage : public testing::Test {
protected:
    void SetUp() override {
        if (LoadSubject().fixture == nullptr) GTEST_SKIP() << "no small stereo fixture";
        ASSERT_TRUE(PluginLoaded());
    }
    const Subject& s = LoadSubject();
};

// Cut points: every few bytes through the whole file, and each packet's
// edges. A cut before the first packet's position leaves nothing to play
// (the file cannot be placed at the first packet); any later cut plays
// exactly the packets that lie wholly before it.
TEST_F(Damage, TruncatedFileDeliversEveryWholePacketBeforeTheCut) {
    std::vector<uint64_t> cuts;
    const uint64_t step = s.file.size() / 128 + 1;
    for (uint64_t cut = 0; cut <= s.file.size(); cut += step) cuts.push_back(cut);
    for (const PacketSpan& packet : s.layout.packets)
        for (uint64_t edge :
             {packet.offset, packet.offset + 1, packet.offset + packet.size - 1, packet.offset + packet.size})
            cuts.push_back(edge);
    const uint64_t firstPacket = s.layout.packets[0].offset;
    for (uint64_t edge : {s.layout.moovEnd - 1, s.layout.moovEnd, firstPacket - 1}) cuts.push_back(edge);

    const uint32_t request = 1000 * 4;
    for (uint64_t cut : cuts) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        std::vector<uint8_t> bytes(s.file.begin(), s.file.begin() + long(cut));
        DamagedRun run = Play(bytes, request, 10000);
        if (cut < firstPacket) {
            EXPECT_EQ(run.stream, 0u);
            EXPECT_EQ(run.error, uint32_t{kHostErrorFileFormat});
            continue;
        }
        ASSERT_NE(run.stream, 0u);
        size_t whole = 0;
        while (whole < s.layout.packets.size() &&
               s.layout.packets[whole].offset + s.layout.packets[whole].size <= cut)
            ++whole;
        EXPECT_TRUE(run.played.ended);
        EXPECT_FALSE(run.played.idleCall);
        EXPECT_TRUE(SameBytes(run.played.bytes, Slice(s.expected, 0, s.packetStart[whole])));
    }
}

enum class PacketDamage { kFlipBit, kRandomBytes, kZeros, kOnes };

struct PacketDamageCase {
    const char* name;
    PacketDamage kind;
    double where;  // for kFlipBit: position of the bit, as a share of the packet
};

const PacketDamageCase kPacketDamage[] = {
    {"first bit (element type)", PacketDamage::kFlipBit, 0.0},
    {"a header bit", PacketDamage::kFlipBit, 0.001},
    {"a bit in the coefficients", PacketDamage::kFlipBit, 0.01},
    {"a bit in the residuals", PacketDamage::kFlipBit, 0.5},
    {"the last bit", PacketDamage::kFlipBit, 1.0},
    {"random bytes", PacketDamage::kRandomBytes, 0},
    {"all zeros", PacketDamage::kZeros, 0},
    {"all ones", PacketDamage::kOnes, 0},
};

void DamagePacket(std::vector<uint8_t>& bytes, const PacketSpan& packet, const PacketDamageCase& c,
                  uint32_t seed) {
    uint8_t* first = &bytes[packet.offset];
    std::mt19937 random(seed);
    switch (c.kind) {
        case PacketDamage::kFlipBit: {
            uint64_t bits = uint64_t{packet.size} * 8;
            auto bit = uint64_t(c.where * double(bits - 1));
            first[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
            break;
        }
        case PacketDamage::kRandomBytes:
            for (uint32_t i = 0; i < packet.size; ++i) first[i] = uint8_t(random());
            break;
        case PacketDamage::kZeros: std::fill(first, first + packet.size, 0); break;
        case PacketDamage::kOnes: std::fill(first, first + packet.size, 0xFF); break;
    }
}

// Whatever becomes of the damaged packet, the output before it and after it
// is exactly the source; the damaged frame yields at most one frame of
// whole sample frames.
TEST_F(Damage, DamagedPacketChangesThatPacketOnly) {
    const uint32_t request = 777 * 4;
    const size_t frameBytes = size_t(s.layout.samplesPerFrame) * 4;
    for (size_t k = 0; k < s.layout.packets.size(); ++k) {
        for (const PacketDamageCase& c : kPacketDamage) {
            SCOPED_TRACE("packet " + std::to_string(k) + ": " + c.name);
            std::vector<uint8_t> bytes = s.file;
            DamagePacket(bytes, s.layout.packets[k], c, uint32_t(k + 1));
            DamagedRun run = Play(bytes, request, 10000);
            ASSERT_NE(run.stream, 0u);
            EXPECT_TRUE(run.played.ended);
            EXPECT_FALSE(run.played.idleCall);

            const std::vector<uint8_t>& got = run.played.bytes;
            std::vector<uint8_t> before = Slice(s.expected, 0, s.packetStart[k]);
            std::vector<uint8_t> after = Slice(s.expected, s.packetStart[k + 1], s.expected.size());
            ASSERT_GE(got.size(), before.size() + after.size());
            size_t middle = got.size() - before.size() - after.size();
            EXPECT_LE(middle, frameBytes);
            EXPECT_EQ(middle % 4, 0u);
            EXPECT_TRUE(SameBytes(Slice(got, 0, before.size()), before));
            EXPECT_TRUE(SameBytes(Slice(got, got.size() - after.size(), got.size()), after));
        }
    }
}

// A codec configuration asking for frames far longer than any encoder
// writes is refused before buffers of that size are obtained: a few bytes
// of file must not make the plug-in allocate without bound.
TEST_F(Damage, HugeFrameLengthIsRefused) {
    for (uint32_t samplesPerFrame : {0x00100000u, 0x40000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("samplesPerFrame " + std::to_string(samplesPerFrame));
        std::vector<uint8_t> bytes = s.file;
        for (int i = 0; i < 4; ++i)
            bytes[s.layout.configOffset + uint64_t(i)] = uint8_t(samplesPerFrame >> (24 - 8 * i));
        DamagedRun run = Play(bytes, 4096 * 4, 100);
        EXPECT_EQ(run.stream, 0u);
        EXPECT_EQ(run.error, uint32_t{kHostErrorFileFormat});
        EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
    }
}

// Random bytes changed anywhere, the track description included: the
// stream is refused with 41 or plays to its end, each call making progress,
// also after seeks to arbitrary positions.
TEST_F(Damage, RandomDamageNeverStallsTheStream) {
    std::mt19937 random(20240601);
    const uint32_t request = 16384 * 4;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<uint8_t> bytes = s.file;
        int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);

        ZELKTEST_Reset();
        HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
        StreamHandle stream = LoadedPlugin().createFromFile(file, round % 2 ? kStreamFlagFloat : 0);
        if (stream == 0) {
            EXPECT_EQ(ZELK_ErrorGetCode(), uint32_t{kHostErrorFileFormat});
            EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
            continue;
        }
        for (int pass = 0; pass < 3; ++pass) {
            PlayResult played = PlayStream(stream, request, 2000);
            EXPECT_TRUE(played.ended);
            EXPECT_FALSE(played.idleCall);
            uint64_t length = ZELK_ChannelGetLength(stream, 0);
            if (length != 0 && length != ~uint64_t{0}) ZELK_ChannelSetPosition(stream, random() % length, 0);
        }
        ZELK_StreamFree(stream);
        EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
    }
}

}  // namespace
