/*
 * Loads tab-separated lists of test recordings and computes the PCM bytes a correct decode of them
 * must give. Each list is parsed on first use and kept for the rest of the process, and the lookup
 * functions return pointers into the main one. The audio files themselves are not cached: every
 * request reads them from disk again. Expected output starts from the encoder's integer samples,
 * is cut to a frame range, put in the wanted channel order and converted sample by sample to
 * 16-bit or float.
 */
#include "support/Fixtures.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/Mp4Layout.h"

namespace {

// manifest.tsv: NAME encoder bitDepth channels sampleRate frames layout
// file; a line without the file's name stands for NAME.m4a.
std::vector<Fixture> LoadManifest(const char* name) {
    std::vector<Fixture> fixtures;
    // A manifest that cannot be opened makes the first getline fail, so the result is an empty
    // list and not an error.
    std::ifstream manifest(std::string(ZELKALAC_FIXTURE_DIR) + "/" + name);
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Fixture f{};
        // All six fields must parse for a line to count; a shorter or malformed line is dropped
        // silently. The layout and file name after them may be missing.
        if (fields >> f.name >> f.encoder >> f.bitDepth >> f.channels >> f.sampleRate >> f.frames) {
            fields >> f.layout >> f.file;
            if (f.file.empty()) f.file = f.name + ".m4a";
            fixtures.push_back(f);
        }
    }
    return fixtures;
}

// Output position k of a 4.0 source's sample frame takes source channel
// kFourChannelSource[k].
constexpr uint32_t kFourChannelSource[4] = {2, 0, 1, 3};

uint32_t SourceChannel(uint32_t channels, ChannelOrder order, uint32_t k) {
    // With the source as L R C Cs, output position 0 takes source channel 2 (C) and position 1
    // takes channel 0 (L).
    return channels == 4 && order == ChannelOrder::kPlugin ? kFourChannelSource[k] : k;
}

void AppendSample(std::vector<uint8_t>& out, int32_t s, uint32_t bitDepth, bool floatOutput) {
    if (floatOutput) {
        const float value = ExpectedSampleFloat(s, bitDepth);
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        out.insert(out.end(), bytes, bytes + 4);
    } else {
        const auto value = uint16_t(ExpectedSample16(s, bitDepth));
        out.push_back(uint8_t(value));
        out.push_back(uint8_t(value >> 8));
    }
}

}  // namespace

int16_t ExpectedSample16(int32_t source, uint32_t bitDepth) {
    // The shift drops the low bits without rounding: 24-bit 0x123456 becomes 0x1234. bitDepth must
    // be at least 16, or the shift count goes below zero.
    return int16_t(uint16_t(uint32_t(source >> (bitDepth - 16))));
}

float ExpectedSampleFloat(int32_t source, uint32_t bitDepth) {
    // Full scale maps to [-1, 1): at 24 bits, -8388608 times 2^-23 is exactly -1.0.
    return float(source) * std::ldexp(1.0f, -int(bitDepth - 1));
}

const std::vector<Fixture>& AllFixtures() {
    // The static is filled once and never changed, so references and Fixture pointers into it stay
    // valid across calls.
    static const std::vector<Fixture> fixtures = LoadManifest("manifest.tsv");
    return fixtures;
}

const std::vector<Fixture>& CafFixtures() {
    static const std::vector<Fixture> fixtures = LoadManifest("caf-manifest.tsv");
    return fixtures;
}

const std::vector<Fixture>& MkvFixtures() {
    static const std::vector<Fixture> fixtures = LoadManifest("mkv-manifest.tsv");
    return fixtures;
}

const std::vector<Fixture>& EditFixtures() {
    static const std::vector<Fixture> fixtures = LoadManifest("edit-manifest.tsv");
    return fixtures;
}

std::string FixturePath(const Fixture& fixture, const char* extension) {
    return std::string(ZELKALAC_FIXTURE_DIR) + "/" + fixture.name + extension;
}

std::string FixtureFilePath(const Fixture& fixture) {
    return std::string(ZELKALAC_FIXTURE_DIR) + "/" + fixture.file;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which SmallestFixture relies on to skip
    // it.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> FixtureFile(const Fixture& fixture) { return ReadFileBytes(FixtureFilePath(fixture)); }

std::vector<int32_t> FixtureSource(const Fixture& fixture) {
    const std::vector<uint8_t> bytes = ReadFileBytes(FixturePath(fixture, ".s32"));
    std::vector<int32_t> samples(bytes.size() / 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint8_t* p = bytes.data() + 4 * i;
        samples[i] =
            int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
    }
    return samples;
}

const Fixture* FixtureWith(uint32_t channels, uint32_t bitDepth) {
    for (const Fixture& f : AllFixtures()) {
        if (f.channels == channels && f.bitDepth == bitDepth) return &f;
    }
    return nullptr;
}

const Fixture* SmallestFixture(const FixturePick& pick) {
    const Fixture* best = nullptr;
    size_t bestSize = 0;
    for (const Fixture& fixture : AllFixtures()) {
        const std::vector<uint8_t> file = FixtureFile(fixture);
        if (file.empty() || !pick(fixture, file)) continue;
        // The strict comparison keeps the earlier fixture when two files have the same size.
        if (best == nullptr || file.size() < bestSize) {
            best = &fixture;
            bestSize = file.size();
        }
    }
    return best;
}

const Fixture* MoovFirstFixture(uint32_t minChannels) {
    for (const Fixture& f : AllFixtures()) {
        // The channel count is tested first, so files with too few channels are not read.
        if (f.channels >= minChannels && MoovBeforeMdat(FixtureFile(f))) return &f;
    }
    return nullptr;
}

const Fixture* MdatFirstFixture() {
    for (const Fixture& f : AllFixtures()) {
        if (!MoovBeforeMdat(FixtureFile(f))) return &f;
    }
    return nullptr;
}

std::vector<uint8_t> ExpectedOutput(const std::vector<int32_t>& source, uint32_t bitDepth, uint32_t channels,
                                    bool floatOutput, size_t firstFrame, size_t lastFrame,
                                    ChannelOrder order) {
    std::vector<uint8_t> out;
    if (channels == 0) return out;
    const size_t frames = source.size() / channels;
    // The end is clamped before the start, so the range can't turn negative and wrap in the
    // reserve below. With 100 frames, [90, SIZE_MAX) becomes [90, 100) and [120, 130) becomes the
    // empty [100, 100).
    if (lastFrame > frames) lastFrame = frames;
    if (firstFrame > lastFrame) firstFrame = lastFrame;
    out.reserve((lastFrame - firstFrame) * channels * (floatOutput ? 4 : 2));
    for (size_t i = firstFrame; i < lastFrame; ++i) {
        for (uint32_t k = 0; k < channels; ++k) {
            AppendSample(out, source[i * channels + SourceChannel(channels, order, k)], bitDepth,
                         floatOutput);
        }
    }
    return out;
}

std::vector<uint8_t> ExpectedPcm(const Fixture& fixture, bool floatOutput, ChannelOrder order) {
    const std::vector<int32_t> source = FixtureSource(fixture);
    // SIZE_MAX as the end is clamped to the source's length, which selects every frame.
    return ExpectedOutput(source, fixture.bitDepth, fixture.channels, floatOutput, 0, SIZE_MAX, order);
}

uint32_t BytesPerSampleFrame(const Fixture& fixture, bool floatOutput) {
    // The sample widths must match what AppendSample writes: a stereo frame takes 4 bytes in
    // 16-bit and 8 in float.
    return fixture.channels * (floatOutput ? 4 : 2);
}
