// libavcodec's ALAC decoder over single packets, as the differential
// target's second opinion. A fuzz dependency only: the plug-in never links
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LavFrames;

// A decoder for the 24-byte codec record (handed over behind the 12-byte
// 'alac' atom header, as MP4 demuxers pass it); null when refused.
LavFrames* LavFramesOpen(const std::vector<uint8_t>& record);
void LavFramesClose(LavFrames* lav);

struct LavOutput {
    bool decoded = false;  // a frame came out
    uint32_t sampleCount = 0;
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;    // 16 or 32 (the sample format's width)
    std::vector<int32_t> samples;  // sampleCount x channels, interleaved
};

LavOutput LavFramesDecode(LavFrames* lav, const std::vector<uint8_t>& packet);
