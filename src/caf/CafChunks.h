// The chunk walk of a CAF file: where its description, codec
// configuration, packet table and audio data lie.
//
// Results: the walk gives a ChunkWalkEnd, the readers of its chunks a bool
// (true: done); the reader's edge (CafReader.h) turns them into a host
// error code.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

constexpr uint32_t kCafFileHeaderBytes = 8;
constexpr uint32_t kCafChunkHeaderBytes = 12;

// The fields of 'desc' that reading the packets needs.
struct CafDescription {
    uint32_t formatId;
    uint32_t bytesPerPacket;   // 0: each packet's size is in the packet table
    uint32_t framesPerPacket;  // 0: each packet's frame count is in the packet table
};

struct ChunkSpan {
    uint64_t start;  // first byte of the chunk's body
    uint64_t size;   // bytes of the body
    bool present;
};

struct CafLayout {
    bool described;  // a 'desc' was read
    CafDescription description;
    ChunkSpan cookie;       // 'kuki'
    ChunkSpan packetTable;  // 'pakt'
    bool hasData;
    uint64_t dataStart;  // the first packet's position, after the edit count
    uint64_t dataBytes;  // bytes of packets the chunk holds; all ones: up to the end of the file
};

enum class ChunkWalkEnd {
    kComplete,        // the chunks the packets need were found
    kNotAlac,         // the description names another format
    kTableAfterData,  // a file still arriving whose audio comes before its packet table
    kIncomplete,      // the file ended, or was damaged, before they were all found
};

// Walks the chunks from the file's first byte on (the file header
// checked), until 'desc', 'kuki', 'pakt' and 'data' have all been met, the
// file ends, or a chunk is damaged: a size that overruns the file, a
// negative size other than that of a last 'data' chunk, a 'desc' that is
// not the first chunk or a second one, a 'data' chunk before the
// description and configuration. What was found before the damage stays
// in the layout. A 'data' or 'pakt' chunk that overruns the file holds
// what there is of it up to the end of the file. On a file still arriving the walk stops at
// 'data' (its packets are read as they arrive); on a complete one it
// passes over 'data' to a packet table that follows.
ChunkWalkEnd WalkCafChunks(HostFile file, uint32_t fileFlags, CafLayout* layout);

// Moves the file to an absolute position, forward only where the host
// cannot seek; a file still arriving is read through to it.
bool MoveToPosition(HostFile file, uint32_t fileFlags, uint64_t position);
