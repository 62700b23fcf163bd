// First phase of stream construction for a Core Audio Format file: reads
// its chunks and loads the ALAC codec configuration and packet table into a
// new StreamRecord.
#pragma once

#include <cstdint>

#include "index/StreamRecord.h"

struct CafWalkResult {
    StreamRecord* record;  // null on failure
    uint32_t fileFlags;    // HostFileFlags, read once at the start
};

// True when the first bytes of a file (size of them) are a CAF file header.
bool IsCafHeader(const uint8_t* bytes, uint32_t size);

// Reads the file from its first byte. On success the record holds the
// configuration bytes and the packet index (with the frames the packet
// table marks as priming and remainder left out of play); the file is left
// anywhere, and its first packet is GetPacketOffset(record, 0). On failure
// the host error is set (41: no ALAC audio that can be reached; 47: a file
// still arriving whose packet table follows its audio), any record is
// released and the result's record is null.
CafWalkResult WalkCaf(HostFile file);
