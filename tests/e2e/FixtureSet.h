// The generated fixtures: real encoder output (NAME.m4a) with the PCM the
// encoder was fed (NAME.s32), listed in manifest.tsv.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct Fixture {
    std::string name;
    std::string encoder;
    uint32_t bitDepth;
    uint32_t channels;
    uint32_t sampleRate;
    uint64_t frames;
    std::string layout;
};

inline void PrintTo(const Fixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

// Every fixture of the manifest; empty when there is none (tests then fail
// with a message telling how to make them).
const std::vector<Fixture>& AllFixtures();
const Fixture* FindFixture(const std::string& name);
// The first fixture matching the wish, or null.
const Fixture* FixtureWith(uint32_t channels, uint32_t bitDepth);

std::string FixturePath(const Fixture& fixture, const char* extension);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// The source PCM as the plug-in should deliver it: 16-bit = s >> (bitDepth
// - 16), float = s * 2^-(bitDepth - 1), in the plug-in's channel order
// (which keeps the codec's C L R Cs for 4 channels where the 4.0 source is
// L R C Cs), little-endian bytes.
std::vector<uint8_t> ExpectedPcm(const Fixture& fixture, bool floatOutput);

uint32_t BytesPerSampleFrame(const Fixture& fixture, bool floatOutput);

// True when the file's top-level 'moov' comes before its 'mdat' (a file
// that can be played while it arrives).
bool MoovBeforeMdat(const std::vector<uint8_t>& file);
// The first fixture whose track description precedes its media data, with
// at least the given channel count, or null.
const Fixture* MoovFirstFixture(uint32_t minChannels = 1);
const Fixture* MdatFirstFixture();

// What a fixture's track declares, read by the test itself: the sum of its
// packet durations (a remuxed track may declare its last packet with
// duration 0), whether it gives one size for all packets (a stream is then
// built without packets and plays nothing), and where the media data's
// payload starts.
struct DeclaredTrack {
    uint64_t frames = 0;
    bool constantPacketSize = false;
    uint64_t mediaStart = 0;
};
DeclaredTrack ReadDeclaredTrack(const std::vector<uint8_t>& file);

// Index of the first differing byte, or -1 when equal (sizes included).
int64_t FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want);
