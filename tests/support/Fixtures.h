// The generated fixtures: real encoder output (NAME.m4a, or NAME.mov for a
// QuickTime file, NAME.caf for a CAF file) with the PCM the encoder was fed (NAME.s32), listed in
// manifest.tsv; and the output the plug-in must make of that PCM.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct Fixture {
    std::string name;
    std::string encoder;
    uint32_t bitDepth = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint64_t frames = 0;
    std::string layout;
    std::string file;  // the encoded file's name in the fixture folder
};

inline void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

// Every fixture of the manifest, in its order; empty when they were not
// generated (tests then fail or skip with a message telling how to make them).
const std::vector<Fixture>& AllFixtures();
// The CAF files (NAME.caf), listed apart in caf-manifest.tsv: the MP4
// suites read every file of the main manifest as MP4.
const std::vector<Fixture>& CafFixtures();
// The Matroska files (NAME.mka), listed apart in mkv-manifest.tsv.
const std::vector<Fixture>& MkvFixtures();
// Cuts whose track's edit list presents part of the media (NAME.m4a or
// NAME.mov), listed apart in edit-manifest.tsv: frames counts the sample
// frames the edit presents, and NAME.s32 holds exactly those.
const std::vector<Fixture>& EditFixtures();

std::string FixturePath(const Fixture& fixture, const char* extension);
// The encoded file's path.
std::string FixtureFilePath(const Fixture& fixture);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// The encoded file.
std::vector<uint8_t> FixtureFile(const Fixture& fixture);
// The encoder's source: interleaved samples as true integers of bitDepth.
std::vector<int32_t> FixtureSource(const Fixture& fixture);

// The first fixture with the channel count and depth, or null.
const Fixture* FixtureWith(uint32_t channels, uint32_t bitDepth);
// The smallest fixture (by file size) that passes the test, or null.
using FixturePick = std::function<bool(const Fixture&, const std::vector<uint8_t>& file)>;
const Fixture* SmallestFixture(const FixturePick& pick);
// The first fixture whose track description precedes its media data, with
// at least the given channel count, or null.
const Fixture* MoovFirstFixture(uint32_t minChannels = 1);
// The first fixture whose media data precedes its track description, or null.
const Fixture* MdatFirstFixture();

// The plug-in keeps the codec's C L R Cs for 4 channels where the 4.0
// source is L R C Cs; every other count comes out in the source's order.
enum class ChannelOrder { kPlugin, kSource };

// Output bytes for source sample frames [firstFrame, lastFrame): 16-bit =
// s >> (bitDepth - 16), float = s * 2^-(bitDepth - 1), little-endian.
std::vector<uint8_t> ExpectedOutput(const std::vector<int32_t>& source, uint32_t bitDepth, uint32_t channels,
                                    bool floatOutput, size_t firstFrame, size_t lastFrame,
                                    ChannelOrder order = ChannelOrder::kPlugin);
// The whole of a fixture's source as output bytes.
std::vector<uint8_t> ExpectedPcm(const Fixture& fixture, bool floatOutput,
                                 ChannelOrder order = ChannelOrder::kPlugin);

// One source sample as delivered.
int16_t ExpectedSample16(int32_t source, uint32_t bitDepth);
float ExpectedSampleFloat(int32_t source, uint32_t bitDepth);

uint32_t BytesPerSampleFrame(const Fixture& fixture, bool floatOutput);
