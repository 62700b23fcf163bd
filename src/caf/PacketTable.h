// The packet table of a CAF file ('pakt') turned into the packet index.
#pragma once

#include <cstdint>

#include "caf/CafChunks.h"
#include "index/PacketIndex.h"

// What the table's header states.
struct PacketTableHeader {
    int64_t packets;
    int64_t validFrames;
    int32_t primingFrames;
    int32_t remainderFrames;
};

struct PacketTableRead {
    PacketTableHeader header;
    bool whole;  // every packet the header states was indexed
};

// Reads the table (the file is moved to its start) and appends its packets
// to the index, the first at the layout's first packet position. Exactly
// the stated number of descriptions is read (writers may pad the table
// after them), in blocks of at most 64 KiB. Indexing ends at the first
// description that is damaged (a number longer than 64 bits, a size or
// frame count beyond 32 bits) or missing, and at the first packet that
// reaches past the audio data or the file. False when memory runs out or
// the file cannot be moved to the table.
bool ReadPacketTable(HostFile file, uint32_t fileFlags, const CafLayout& layout, PacketIndex& index,
                     PacketTableRead* read);
