/*
 * Reads the list of fixtures from a manifest and works out what the tests hold the plug-in's
 * output against. The expected PCM comes from a fixture's raw 32-bit source samples, reordered and
 * converted to the output format, while the track facts come from scanning the bytes of the MP4
 * file. The list is loaded once and kept, so pointers from the finder functions stay valid; they
 * are null when nothing matches. File contents are not kept but read again on each call.
 */
#include "e2e/FixtureSet.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// A missing manifest gives an empty list, not an error.
std::vector<Fixture> LoadManifest() {
    std::vector<Fixture> fixtures;
    std::ifstream manifest(std::string(ZELKALAC_FIXTURE_DIR) + "/manifest.tsv");
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Fixture f{};
        // A row needs its first six fields to be accepted. The layout is read separately
        // afterwards, so a row without one is still kept.
        if (fields >> f.name >> f.encoder >> f.bitDepth >> f.channels >> f.sampleRate >> f.frames) {
            fields >> f.layout;
            fixtures.push_back(f);
        }
    }
    return fixtures;
}

// Output position k of a 4.0 source's sample frame takes source channel
// kFourChannelSource[k]: the plug-in delivers C L R Cs.
constexpr uint32_t kFourChannelSource[4] = {2, 0, 1, 3};

// Only four-channel sources are reordered: output position 0 then takes source channel 2. Other
// channel counts keep the source order.
uint32_t SourceChannel(const Fixture& fixture, uint32_t k) {
    return fixture.channels == 4 ? kFourChannelSource[k] : k;
}

// Expects s as a signed integer of bitDepth bits, with bitDepth at least 16 because the integer
// branch shifts right by the difference. For 24 bits, 4194304 becomes 4194304 / 2^23 = 0.5 as
// float. As 16-bit, 0x123456 loses its low byte without rounding and is stored as 0x34, 0x12.
void AppendSample(std::vector<uint8_t>& out, int32_t s, const Fixture& fixture, bool floatOutput) {
    if (floatOutput) {
        const float value = float(s) * std::ldexp(1.0f, -int(fixture.bitDepth - 1));
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        out.insert(out.end(), bytes, bytes + 4);
    } else {
        const auto value = uint16_t(s >> (fixture.bitDepth - 16));
        out.push_back(uint8_t(value));
        out.push_back(uint8_t(value >> 8));
    }
}

}  // namespace

const std::vector<Fixture>& AllFixtures() {
    // Loaded on the first call, so the list is ready even for callers that run during static
    // initialisation.
    static const std::vector<Fixture> fixtures = LoadManifest();
    return fixtures;
}

const Fixture* FindFixture(const std::string& name) {
    for (const Fixture& f : AllFixtures()) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// The first match in manifest order wins, so the order of the rows decides which fixture a test
// gets.
const Fixture* FixtureWith(uint32_t channels, uint32_t bitDepth) {
    for (const Fixture& f : AllFixtures()) {
        if (f.channels == channels && f.bitDepth == bitDepth) return &f;
    }
    return nullptr;
}

std::string FixturePath(const Fixture& fixture, const char* extension) {
    return std::string(ZELKALAC_FIXTURE_DIR) + "/" + fixture.name + extension;
}

// A file that can't be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ExpectedPcm(const Fixture& fixture, bool floatOutput) {
    const std::vector<uint8_t> raw = ReadFileBytes(FixturePath(fixture, ".s32"));
    // The frame count comes from the size of the raw file, not from the manifest, and an
    // incomplete last frame is dropped.
    const size_t frames = raw.size() / 4 / fixture.channels;
    std::vector<uint8_t> out;
    out.reserve(frames * BytesPerSampleFrame(fixture, floatOutput));
    for (size_t i = 0; i < frames; ++i) {
        for (uint32_t k = 0; k < fixture.channels; ++k) {
            int32_t s = 0;
            // For four channels, frame 1 and output position 0 this reads at (1 * 4 + 2) * 4 =
            // byte 24.
            std::memcpy(&s, raw.data() + (i * fixture.channels + SourceChannel(fixture, k)) * 4, 4);
            AppendSample(out, s, fixture, floatOutput);
        }
    }
    return out;
}

uint32_t BytesPerSampleFrame(const Fixture& fixture, bool floatOutput) {
    return fixture.channels * (floatOutput ? 4 : 2);
}

// Returns -1 for equal contents. If one is a prefix of the other, the answer is the shorter
// length: 3 bytes against 5 that begin alike give 3.
int64_t FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    const size_t common = got.size() < want.size() ? got.size() : want.size();
    for (size_t i = 0; i < common; ++i) {
        if (got[i] != want[i]) return int64_t(i);
    }
    return got.size() == want.size() ? -1 : int64_t(common);
}

namespace {

uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    // A field that runs past the end reads as 0, so a cut-off table adds nothing to the sums.
    if (at + 4 > bytes.size()) return 0;
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           bytes[at + 3];
}

// Position of the first four-character tag at or after `from`, or 0.
size_t FindTag(const std::vector<uint8_t>& bytes, const char* tag, size_t from) {
    // This scans raw bytes and does not walk boxes, which is how it reaches nested ones. The
    // position returned is that of the tag, four bytes after the box starts.
    for (size_t i = from; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, tag, 4) == 0) return i;
    }
    return 0;
}

uint64_t MediaPayloadStart(const std::vector<uint8_t>& file) {
    uint64_t at = 0;
    while (at + 8 <= file.size()) {
        const uint32_t size = BigEndian32(file, at);
        // A size field of 1 means that a 64-bit size follows the type, which makes the header 16
        // bytes long instead of 8.
        if (std::memcmp(file.data() + at + 4, "mdat", 4) == 0) return at + (size == 1 ? 16 : 8);
        // A size below 8 would not even step over the header, and 0 would loop forever.
        if (size < 8) return 0;
        at += size;
    }
    return 0;
}

}  // namespace

DeclaredTrack ReadDeclaredTrack(const std::vector<uint8_t>& file) {
    DeclaredTrack track;
    const size_t moov = FindTag(file, "moov", 4);
    const size_t stts = FindTag(file, "stts", moov);
    if (stts != 0) {
        const uint32_t entries = BigEndian32(file, stts + 8);
        for (uint32_t e = 0; e < entries; ++e) {
            // Counted from the tag, the entry count is at 8 and the pairs of packet count and
            // duration start at 12. Entries (10, 4096) and (1, 1000) add up to 41960 frames. The
            // cast keeps the product from wrapping at 32 bits.
            track.frames += uint64_t(BigEndian32(file, stts + 12 + 8 * e)) * BigEndian32(file, stts + 16 + 8 * e);
        }
    }
    const size_t stsz = FindTag(file, "stsz", moov);
    // A nonzero value here is one size shared by all packets; 0 means that a table of sizes
    // follows.
    track.constantPacketSize = stsz != 0 && BigEndian32(file, stsz + 8) != 0;
    track.mediaStart = MediaPayloadStart(file);
    return track;
}

// Walks the top-level boxes and lets the first 'moov' or 'mdat' decide. Finding neither gives
// false.
bool MoovBeforeMdat(const std::vector<uint8_t>& file) {
    uint64_t at = 0;
    while (at + 8 <= file.size()) {
        uint64_t size = (uint64_t(file[at]) << 24) | (uint64_t(file[at + 1]) << 16) |
                        (uint64_t(file[at + 2]) << 8) | file[at + 3];
        const std::string type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        if (type == "moov") return true;
        if (type == "mdat") return false;
        // Here the 64-bit size is read for any box, so the walk can step over a large one.
        if (size == 1 && at + 16 <= file.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | file[at + i];
        }
        if (size < 8) return false;
        at += size;
    }
    return false;
}

const Fixture* MoovFirstFixture(uint32_t minChannels) {
    for (const Fixture& f : AllFixtures()) {
        if (f.channels >= minChannels && MoovBeforeMdat(ReadFileBytes(FixturePath(f, ".m4a")))) return &f;
    }
    return nullptr;
}

const Fixture* MdatFirstFixture() {
    for (const Fixture& f : AllFixtures()) {
        if (!MoovBeforeMdat(ReadFileBytes(FixturePath(f, ".m4a")))) return &f;
    }
    return nullptr;
}
