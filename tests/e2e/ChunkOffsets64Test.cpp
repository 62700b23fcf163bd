// 'co64' chunk offsets: a fixture's packets written again in chunks with
// other bytes between them, placed by 64-bit offsets, near the start of the
// file and beyond 4 GiB (in a sparse file: the hole costs no disk). Each must
// play bit-exact, with its length and seeking right, through the file
// constructor and the host's own route.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "e2e/E2eTest.h"
#include "mp4/BoxBuilder.h"
#include "support/BigEndian.h"
#include "support/ByteCompare.h"
#include "support/Mp4Layout.h"

namespace {

using namespace boxes;

constexpr uint32_t kPacketsPerChunk = 3;
constexpr uint64_t kBeyond4GiB = (uint64_t{1} << 32) + 12345;

// The box of the original file that starts at `at`.
Bytes BoxAt(const std::vector<uint8_t>& file, uint64_t at) {
    return Bytes(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + LoadBE32(file, at)));
}

struct Relaid {
    Bytes head;  // 'ftyp' and 'moov'
    std::vector<std::pair<uint64_t, Bytes>> chunks;
};

// Chunk k lies at firstChunk + k * (its predecessors' bytes + gap).
Relaid Relay(const std::vector<uint8_t>& file, const FileLayout& layout, uint64_t firstChunk, uint64_t gap) {
    Relaid out;
    std::vector<uint64_t> offsets;
    uint64_t at = firstChunk;
    for (size_t first = 0; first < layout.packets.size(); first += kPacketsPerChunk) {
        Bytes chunk;
        for (size_t n = first; n < layout.packets.size() && n < first + kPacketsPerChunk; ++n) {
            const PacketSpan& p = layout.packets[n];
            chunk.insert(chunk.end(), file.begin() + std::ptrdiff_t(p.offset),
                         file.begin() + std::ptrdiff_t(p.offset + p.size));
        }
        offsets.push_back(at);
        out.chunks.push_back({at, chunk});
        at += chunk.size() + gap;
    }
    Bytes stbl = Box("stbl", {BoxAt(file, layout.stsdAt), BoxAt(file, layout.sttsAt),
                              Stsc({{1, kPacketsPerChunk}}), BoxAt(file, layout.stszAt), Co64(offsets)});
    out.head = Cat({Ftyp(), Box("moov", {FullBox("mvhd", {Zeros(96)}), Trak(stbl)})});
    return out;
}

// Writes the file with holes where nothing is written; removed with the
// guard, so a failing test leaves no 4 GiB file behind.
struct TemporaryFile {
    std::string path;
    explicit TemporaryFile(const char* name)
        : path((std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid())))
                   .string()) {}
    ~TemporaryFile() { std::remove(path.c_str()); }

    bool Write(const Relaid& relaid, uint64_t gapFill) const {
        const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (fd < 0) return false;
        bool ok = pwrite(fd, relaid.head.data(), relaid.head.size(), 0) == ssize_t(relaid.head.size());
        for (const auto& [offset, bytes] : relaid.chunks) {
            ok = ok && pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
            // Bytes of something else between chunks, where the gap is small.
            const Bytes filler(gapFill, 0x5A);
            ok = ok && pwrite(fd, filler.data(), filler.size(), off_t(offset + bytes.size())) ==
                           ssize_t(filler.size());
        }
        return close(fd) == 0 && ok;
    }
};

class ChunkOffsets64Test : public E2eTest {
protected:
    void PlaysAsTheSource(const Fixture& fixture, uint64_t firstChunk, uint64_t gap, const char* name) {
        const std::vector<uint8_t> original = FixtureFile(fixture);
        FileLayout layout;
        ASSERT_EQ(ReadFileLayout(original, layout), "");
        const TemporaryFile file(name);
        ASSERT_TRUE(file.Write(Relay(original, layout, firstChunk, gap), gap < 4096 ? gap : 0));
        uint64_t frames = 0;
        for (const PacketSpan& p : layout.packets) frames += p.duration;
        for (const bool floatOutput : {false, true}) {
            const std::vector<uint8_t> want = ExpectedPcm(fixture, floatOutput);
            const uint64_t frameBytes = BytesPerSampleFrame(fixture, floatOutput);
            for (const bool hostRoute : {false, true}) {
                SCOPED_TRACE(testing::Message() << name << (floatOutput ? " float" : " 16-bit")
                                                << (hostRoute ? " host route" : " file constructor"));
                const uint32_t flags = floatOutput ? 0x100 : 0;
                const StreamHandle stream = hostRoute
                                                ? ZELK_StreamCreateFile(0, file.path.c_str(), 0, 0, flags)
                                                : plugin_->createFile(0, file.path.c_str(), 0, 0, flags);
                ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
                EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), frames * frameBytes);
                const ReadOutcome got = ReadToEnd(stream, 1 << 18);
                EXPECT_TRUE(got.ended);
                EXPECT_TRUE(SameBytes(got.bytes, want));
                // Near the end: the packet holding the last frame but one.
                const uint64_t target = (frames - 2) * frameBytes;
                const uint64_t reached = ZELK_ChannelSetPosition(stream, target, 0);
                ASSERT_LE(reached, target);
                const std::vector<uint8_t> tail = ReadBytes(stream, want.size() - reached);
                EXPECT_TRUE(SameBytes(
                    tail, std::vector<uint8_t>(want.begin() + std::ptrdiff_t(reached), want.end())));
                ZELK_StreamFree(stream);
            }
        }
    }
};

TEST_F(ChunkOffsets64Test, ChunksWithOtherBytesBetweenThemPlayAsTheSource) {
    const Fixture* fixture = FixtureWith(2, 16);
    ASSERT_NE(fixture, nullptr);
    PlaysAsTheSource(*fixture, 4096, 777, "zelkalac-co64-gaps");
}

TEST_F(ChunkOffsets64Test, ChunksBeyond4GiBPlayAsTheSource) {
    const Fixture* fixture = FixtureWith(6, 24);
    ASSERT_NE(fixture, nullptr);
    PlaysAsTheSource(*fixture, kBeyond4GiB, 1 << 20, "zelkalac-co64-sparse");
}

}  // namespace
