// The speed peer: libavcodec's ALAC decoder, one thread, over packets that
// libavformat read into memory beforehand. Benchmark use only; the plug-in
// never links these libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVPacket;
struct AVCodecParameters;

struct LavTrack {
    std::vector<AVPacket*> packets;  // every packet of the first audio stream
    AVCodecParameters* parameters = nullptr;
    uint32_t sampleRate = 0;
    uint32_t channelCount = 0;
    uint32_t bitDepth = 0;  // bits per raw sample as coded
};

// Reads all packets of path's first audio stream. Returns false (with a
// message on stderr) when the file cannot be read.
bool LavReadTrack(const std::string& path, LavTrack& track);
void LavFreeTrack(LavTrack& track);

// Decodes every packet once and gives the time of the decoding alone, in
// seconds, with the sample frames decoded. The decoder is opened and closed
// outside the timed span.
double LavTimeDecode(const LavTrack& track, uint64_t* sampleFrames);

// Opens a decoder, decodes the first packetCount packets (all when there
// are fewer) and drains it, keeping nothing but the sample frames made.
bool LavDecodePackets(const LavTrack& track, size_t packetCount, uint64_t* sampleFrames);

// Decodes every packet into one vector per channel, in libavcodec's channel
// order, reduced to 16 bits the way the plug-in's 16-bit output is.
bool LavDecodePcm16(const LavTrack& track, std::vector<std::vector<int16_t>>& channels);

// libavcodec's version, for the report.
std::string LavVersion();
