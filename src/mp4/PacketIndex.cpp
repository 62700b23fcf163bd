#include "mp4/PacketIndex.h"

#include "host/PluginGlobals.h"
#include "mp4/FilePrimitives.h"

namespace {

constexpr uint64_t kNoOffset = ~uint64_t{0};

// Where a packet lies among the chunks: its chunk (from 1) and how many
// packets of that chunk precede it. Worked out in 64 bits so that no table
// value can wrap a span or the chunk number.
struct ChunkPlace {
    uint64_t chunk;
    uint64_t packetsBefore;
};

ChunkPlace FindChunk(const StreamRecord& record, uint32_t n) {
    uint64_t chunk = 1;
    uint64_t perChunk = 0;
    uint64_t left = n;
    for (uint32_t i = 0; i < record.sampleToChunkCount; ++i) {
        const SampleToChunkEntry& run = record.sampleToChunk[i];
        // A run that does not move forward covers everything that is left.
        uint64_t chunksInRun = run.firstChunk >= chunk ? run.firstChunk - chunk : ~uint64_t{0};
        uint64_t span = perChunk == 0 ? 0 : (chunksInRun > left / perChunk ? left + 1 : perChunk * chunksInRun);
        if (span > left) break;
        left -= span;
        chunk = run.firstChunk;
        perChunk = run.packetsPerChunk;
    }
    // With no packets per chunk every remaining packet counts as in the run's first chunk.
    if (perChunk != 0) {
        chunk += left / perChunk;
        left %= perChunk;
    }
    return {chunk, left};
}

}  // namespace

bool GetPacketInfo(const StreamRecord& record, uint32_t n, uint32_t* duration, uint32_t* size) {
    if (n >= record.packetCount || record.timeToSampleCount == 0) return false;
    uint64_t total = 0;
    for (uint32_t i = 0; i < record.timeToSampleCount; ++i) {
        total += record.timeToSample[i].count;
        if (total > n) {
            *duration = record.timeToSample[i].duration;
            *size = record.packetSizes[n];
            return true;
        }
    }
    return false;
}

uint64_t GetPacketOffset(const StreamRecord& record, uint32_t n) {
    if (record.sampleToChunkCount == 0) return kNoOffset;
    ChunkPlace place = FindChunk(record, n);
    if (place.chunk < 1 || place.chunk > record.chunkCount) return kNoOffset;
    uint64_t offset = record.chunkOffsets[place.chunk - 1];
    for (uint32_t p = n - uint32_t(place.packetsBefore); p < n; ++p) {
        uint32_t duration = 0;
        uint32_t size = 0;
        if (!GetPacketInfo(record, p, &duration, &size)) return kNoOffset;
        offset += size;
    }
    return offset;
}

int64_t FindPacketAt(StreamRecord& record, uint64_t target, bool checkOnly) {
    uint64_t position = 0;
    uint64_t offset = record.dataStart;
    uint32_t packet = 0;
    for (;;) {
        uint32_t duration = 0;
        uint32_t size = 0;
        if (!GetPacketInfo(record, packet, &duration, &size)) return -1;
        uint64_t end = position + duration;
        if (end > target) break;
        position = end;
        offset += size;
        ++packet;
    }
    if (record.chunkCount != 0) offset = GetPacketOffset(record, packet);
    if (checkOnly) {
        bool arriving = (hostServices->HostFileFlags(record.file) & kFileFlagArriving) != 0;
        uint64_t limit = hostServices->HostFilePosition(record.file, arriving ? kPosReceivedEnd : kPosFileEnd);
        return offset < limit ? 1 : 0;
    }
    if (offset == kNoOffset || position > uint64_t(INT64_MAX)) return -1;
    if (SeekOrReadForward(record.file, offset) != 0) return -1;
    record.nextPacket = packet;
    return int64_t(position);
}
