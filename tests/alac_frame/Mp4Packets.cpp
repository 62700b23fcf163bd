/*
 * Walks the nested boxes of an MP4 file held in memory and joins its sample tables into one offset
 * and size per packet. The walk goes down to the sample table, copies the configuration out, then
 * reads sizes, chunk offsets and chunk runs into vectors that a last step combines. Spans point
 * into the caller's bytes and own nothing. A failure travels up as false until it becomes a
 * message.
 */
#include "alac_frame/Mp4Packets.h"

#include <cstring>

namespace {

struct Span {
    const uint8_t* data;
    uint64_t size;
};

uint32_t BE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint64_t BE64(const uint8_t* p) { return (uint64_t(BE32(p)) << 32) | BE32(p + 4); }

// The payload of the first child box of the given type.
bool FindChild(Span parent, const char* type, Span& child) {
    // pos never passes parent.size, so the subtractions cannot wrap, and each step is at least 8
    // bytes, so the loop ends.
    uint64_t pos = 0;
    while (parent.size - pos >= 8) {
        const uint8_t* box = parent.data + pos;
        uint64_t size = BE32(box);
        uint64_t header = 8;
        // A size of 1 means a 64-bit size follows the type; 0 means the box runs to its parent's
        // end.
        if (size == 1) {
            if (parent.size - pos < 16) return false;
            size = BE64(box + 8);
            header = 16;
        } else if (size == 0) {
            size = parent.size - pos;
        }
        // Comparing with the bytes left avoids pos + size, which could overflow with a 64-bit
        // size.
        if (size < header || size > parent.size - pos) return false;
        if (std::memcmp(box + 4, type, 4) == 0) {
            child = Span{box + header, size - header};
            return true;
        }
        pos += size;
    }
    return false;
}

bool FindPath(Span root, std::initializer_list<const char*> path, Span& found) {
    Span at = root;
    for (const char* type : path) {
        // The parent is passed by value, so at can be input and output at once. Only the first box
        // of each type is followed, with no return to a later trak.
        if (!FindChild(at, type, at)) return false;
    }
    found = at;
    return true;
}

// stsd payload: version/flags, entry count, then the first sample entry:
// size, 'alac', 6 reserved + 2 data reference, 20 bytes of audio fields,
// then child boxes.
bool ReadConfig(Span stsd, std::vector<uint8_t>& config) {
    constexpr uint64_t kEntryStart = 8;
    constexpr uint64_t kChildrenInEntry = 8 + 8 + 20;
    if (stsd.size < kEntryStart + kChildrenInEntry) return false;
    const uint8_t* entry = stsd.data + kEntryStart;
    const uint64_t entrySize = BE32(entry);
    if (std::memcmp(entry + 4, "alac", 4) != 0 || entrySize > stsd.size - kEntryStart ||
        entrySize < kChildrenInEntry) {
        return false;
    }
    const Span children{entry + kChildrenInEntry, entrySize - kChildrenInEntry};
    Span alac{};
    if (!FindChild(children, "alac", alac)) return false;
    config.assign(alac.data - 8, alac.data + alac.size);
    return true;
}

bool ReadSizes(Span stsz, std::vector<uint32_t>& sizes) {
    if (stsz.size < 12) return false;
    const uint32_t constant = BE32(stsz.data + 4);
    const uint32_t count = BE32(stsz.data + 8);
    // The table of sizes is read only when constant is 0; dividing the space keeps count * 4 from
    // overflowing.
    if (constant == 0 && (stsz.size - 12) / 4 < count) return false;
    for (uint32_t i = 0; i < count; ++i) {
        sizes.push_back(constant != 0 ? constant : BE32(stsz.data + 12 + 4 * uint64_t{i}));
    }
    return true;
}

bool ReadChunkOffsets(Span stbl, std::vector<uint64_t>& offsets) {
    Span table{};
    const bool wide = !FindChild(stbl, "stco", table);
    if (wide && !FindChild(stbl, "co64", table)) return false;
    if (table.size < 8) return false;
    const uint32_t count = BE32(table.data + 4);
    const uint64_t entryBytes = wide ? 8 : 4;
    if ((table.size - 8) / entryBytes < count) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = table.data + 8 + entryBytes * i;
        offsets.push_back(wide ? BE64(p) : BE32(p));
    }
    return true;
}

struct ChunkRun {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
};

bool ReadChunkRuns(Span stsc, std::vector<ChunkRun>& runs) {
    if (stsc.size < 8) return false;
    const uint32_t count = BE32(stsc.data + 4);
    if ((stsc.size - 8) / 12 < count) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = stsc.data + 8 + 12 * uint64_t{i};
        runs.push_back({BE32(p), BE32(p + 4)});
    }
    // PlacePackets reads runs[0] without a check, so an empty table must fail here.
    return !runs.empty();
}

// Each run holds from its firstChunk, counted from 1, until the next run starts. With runs {1, 3}
// and {3, 2} and four chunks, the chunks hold 3, 3, 2 and 2 packets. Packets lie back to back
// within a chunk.
bool PlacePackets(const std::vector<uint32_t>& sizes, const std::vector<uint64_t>& offsets,
                  const std::vector<ChunkRun>& runs, std::vector<PacketExtent>& packets) {
    size_t next = 0;
    size_t run = 0;
    for (uint32_t chunk = 1; chunk <= offsets.size() && next < sizes.size(); ++chunk) {
        while (run + 1 < runs.size() && runs[run + 1].firstChunk <= chunk) ++run;
        uint64_t offset = offsets[chunk - 1];
        for (uint32_t i = 0; i < runs[run].samplesPerChunk && next < sizes.size(); ++i) {
            packets.push_back({offset, sizes[next]});
            offset += sizes[next++];
        }
    }
    return next == sizes.size();
}

}  // namespace

// Packets are appended, so track should come in with none; a failure can leave it partly filled.
std::string ReadAlacTrack(const std::vector<uint8_t>& file, AlacTrack& track) {
    const Span root{file.data(), file.size()};
    Span stbl{};
    if (!FindPath(root, {"moov", "trak", "mdia", "minf", "stbl"}, stbl)) return "no stbl";
    Span stsd{}, stsz{}, stsc{};
    if (!FindChild(stbl, "stsd", stsd) || !ReadConfig(stsd, track.config)) return "no alac entry";
    std::vector<uint32_t> sizes;
    if (!FindChild(stbl, "stsz", stsz) || !ReadSizes(stsz, sizes)) return "bad stsz";
    std::vector<uint64_t> offsets;
    if (!ReadChunkOffsets(stbl, offsets)) return "bad chunk offsets";
    std::vector<ChunkRun> runs;
    if (!FindChild(stbl, "stsc", stsc) || !ReadChunkRuns(stsc, runs)) return "bad stsc";
    if (!PlacePackets(sizes, offsets, runs, track.packets)) return "packets outside the chunks";
    for (const PacketExtent& p : track.packets) {
        // The offset is tested first so that the subtraction cannot wrap.
        if (p.offset > file.size() || p.size > file.size() - p.offset) return "packet past the file";
    }
    return "";
}
