// The packet index built from a track's sample tables: which packets the
// tables describe, where each chunk's packets lie and how long each plays.
#include "mp4/TableIndex.h"

#include <cstdlib>

#include "index/IndexAppend.h"
#include "index/PacketIndex.h"

namespace {

// The durations of the time-to-sample runs, one packet after the other.
struct DurationCursor {
    const StreamRecord& record;
    uint32_t run = 0;
    uint32_t usedOfRun = 0;

    uint32_t Next() {
        while (usedOfRun == record.timeToSample[run].count) {
            ++run;
            usedOfRun = 0;
        }
        ++usedOfRun;
        return record.timeToSample[run].duration;
    }
};

// Packets with both a size and a duration.
uint32_t DescribedPackets(const StreamRecord& record) {
    uint64_t described = 0;
    for (uint32_t i = 0; i < record.timeToSampleCount && described < record.packetCount; ++i) {
        described += record.timeToSample[i].count;
    }
    return described < record.packetCount ? uint32_t(described) : record.packetCount;
}

struct Placement {
    StreamRecord& record;
    DurationCursor durations;
    uint32_t packets;  // to place
    uint32_t placed = 0;

    bool Place(uint64_t offset, uint32_t count) {
        if (!BeginStretch(record, offset)) return false;
        for (uint32_t end = placed + count; placed < end; ++placed) {
            if (!AppendPacket(record, record.packetSizes[placed], durations.Next())) return false;
        }
        return true;
    }
    bool PlaceRest(uint64_t offset) { return Place(offset, packets - placed); }
    // A chunk outside the offset table ends what can be reached: the packets
    // from there on are indexed (they count in the track's length) but
    // cannot be read.
    bool PlaceChunk(uint64_t chunk, uint32_t perChunk, bool* ended) {
        if (chunk < 1 || chunk > record.chunkCount) {
            *ended = true;
            return PlaceRest(kNoOffset);
        }
        const uint32_t left = packets - placed;
        return Place(record.chunkOffsets[chunk - 1], perChunk < left ? perChunk : left);
    }
};

// The sample-to-chunk runs in order: run k covers its chunks up to the next
// run's first chunk; a run with no packets per chunk covers none, unless
// it is the last, whose first chunk then holds every packet left; a last
// run, or one whose successor does not move forward, covers every packet
// left.
bool PlaceByChunks(Placement& placement) {
    const StreamRecord& record = placement.record;
    for (uint32_t k = 0; k < record.sampleToChunkCount && placement.placed < placement.packets; ++k) {
        const SampleToChunkEntry& run = record.sampleToChunk[k];
        const bool last = k + 1 == record.sampleToChunkCount;
        const bool bounded = !last && record.sampleToChunk[k + 1].firstChunk >= run.firstChunk;
        if (run.packetsPerChunk == 0) {
            if (!last) continue;
            bool ended = false;
            return placement.PlaceChunk(run.firstChunk, placement.packets - placement.placed, &ended);
        }
        const uint64_t chunks =
            bounded ? record.sampleToChunk[k + 1].firstChunk - run.firstChunk : ~uint64_t{0};
        uint64_t chunk = run.firstChunk;
        for (uint64_t c = 0; c < chunks && placement.placed < placement.packets; ++c, ++chunk) {
            bool ended = false;
            if (!placement.PlaceChunk(chunk, run.packetsPerChunk, &ended)) return false;
            if (ended) return true;
        }
    }
    // No runs at all: no packet has a chunk.
    return placement.placed == placement.packets || placement.PlaceRest(kNoOffset);
}

}  // namespace

bool BuildIndexFromTables(StreamRecord& record, uint64_t firstPacketOffset) {
    const uint32_t packets = DescribedPackets(record);
    record.packetCapacity = record.packetCount;
    record.packetCount = 0;
    if (packets == 0) return true;
    Placement placement{record, DurationCursor{record}, packets};
    if (record.chunkCount == 0) return placement.PlaceRest(firstPacketOffset);
    return PlaceByChunks(placement);
}

void ReleaseWalkTables(StreamRecord& record) {
    std::free(record.timeToSample);
    record.timeToSample = nullptr;
    record.timeToSampleCount = 0;
    std::free(record.sampleToChunk);
    record.sampleToChunk = nullptr;
    record.sampleToChunkCount = 0;
    std::free(record.chunkOffsets);
    record.chunkOffsets = nullptr;
    record.chunkCount = 0;
}
