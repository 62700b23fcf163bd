// A test-only reading of an MP4 file's layout, written apart from the
// plug-in's own walk so that it can judge it: where the boxes are, and of
// the file's first ALAC track the codec configuration and each packet as
// the tables place it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when the file's top-level 'moov' comes before its 'mdat' (a file
// that can be played while it arrives).
bool MoovBeforeMdat(const std::vector<uint8_t>& file);

struct PacketSpan {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;  // sample frames (the nearest, where the media timescale is another)
};

struct FileLayout {
    bool moovFirst = false;                 // the track description precedes the media data
    uint64_t moovEnd = 0;                   // first byte after the 'moov' box
    uint64_t mediaStart = 0, mediaEnd = 0;  // the contents of the first top-level 'mdat'
    std::vector<uint8_t> config;            // the 'alac' box inside the sample entry, header included
    uint64_t configOffset = 0;              // first byte of the 24-byte codec record
    uint32_t samplesPerFrame = 0;
    uint32_t sampleRate = 0;      // of the codec record
    uint32_t trackId = 0;         // from the track's 'tkhd'
    uint32_t mediaTimescale = 0;  // from the track's 'mdhd': units of the file's durations
    // First byte of each table box ('stsd', 'stts', 'stsc', 'stsz', and
    // 'stco' or 'co64').
    uint64_t stsdAt = 0, sttsAt = 0, stscAt = 0, stszAt = 0, stcoAt = 0;
    bool constantPacketSize = false;  // the size table gives one size for all packets
    uint32_t fragments = 0;           // top-level 'moof' boxes; their packets follow those of the 'moov'
    std::vector<PacketSpan> packets;
};

// Empty on success, else what was missing or malformed. Every packet lies
// inside the file and has a duration from the time table.
std::string ReadFileLayout(const std::vector<uint8_t>& file, FileLayout& layout);
