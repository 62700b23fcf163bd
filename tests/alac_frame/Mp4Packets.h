// Test-only: the ALAC track of an in-memory MP4 file as configuration bytes
// and packet extents, enough to feed real encoder frames to DecodeFrame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PacketExtent {
    uint64_t offset;
    uint32_t size;
};

struct AlacTrack {
    std::vector<uint8_t> config;  // the 'alac' box inside the sample entry, header included
    std::vector<PacketExtent> packets;
};

// Empty string on success, else what was missing or malformed.
std::string ReadAlacTrack(const std::vector<uint8_t>& file, AlacTrack& track);
