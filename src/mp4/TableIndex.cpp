// The packet index built from a track's sample tables: which packets the
// tables describe, where each chunk's packets lie and how long each plays.
#include "mp4/TableIndex.h"

#include <cstdlib>

#include "index/IndexAppend.h"
#include "index/PacketIndex.h"

namespace {

// The durations of the time-to-sample runs, one packet after the other.
struct DurationCursor {
    const Mp4Track& track;
    uint32_t run = 0;
    uint32_t usedOfRun = 0;

    uint32_t Next() {
        while (usedOfRun == track.timeToSample[run].count) {
            ++run;
            usedOfRun = 0;
        }
        ++usedOfRun;
        return track.timeToSample[run].duration;
    }
};

// Packets with both a size and a duration.
uint32_t DescribedPackets(const Mp4Track& track) {
    uint64_t described = 0;
    for (uint32_t i = 0; i < track.timeToSampleCount && described < track.sampleCount; ++i) {
        described += track.timeToSample[i].count;
    }
    return described < track.sampleCount ? uint32_t(described) : track.sampleCount;
}

// Packet n's size is read from the sizes array that the index has taken
// over, at the place it is written to again (n == packetCount then).
struct Placement {
    const Mp4Track& track;
    PacketIndex& index;
    DurationCursor durations;
    uint32_t packets;  // to place
    uint32_t placed = 0;

    bool Place(uint64_t offset, uint32_t count) {
        if (!BeginStretch(index, offset)) return false;
        for (uint32_t end = placed + count; placed < end; ++placed) {
            if (!AppendPacket(index, index.packetSizes[placed], durations.Next())) return false;
        }
        return true;
    }
    bool PlaceRest(uint64_t offset) { return Place(offset, packets - placed); }
    // A chunk outside the offset table ends what can be reached: the packets
    // from there on are indexed (they count in the track's length) but
    // cannot be read.
    bool PlaceChunk(uint64_t chunk, uint32_t perChunk, bool* ended) {
        if (chunk < 1 || chunk > track.chunkCount) {
            *ended = true;
            return PlaceRest(kNoPosition);
        }
        const uint32_t left = packets - placed;
        return Place(track.chunkOffsets[chunk - 1], perChunk < left ? perChunk : left);
    }
};

// The sample-to-chunk runs in order: run k covers its chunks up to the next
// run's first chunk; a run with no packets per chunk covers none, unless
// it is the last, whose first chunk then holds every packet left; a last
// run, or one whose successor does not move forward, covers every packet
// left.
bool PlaceByChunks(Placement& placement) {
    const Mp4Track& track = placement.track;
    for (uint32_t k = 0; k < track.sampleToChunkCount && placement.placed < placement.packets; ++k) {
        const SampleToChunkEntry& run = track.sampleToChunk[k];
        const bool last = k + 1 == track.sampleToChunkCount;
        const bool bounded = !last && track.sampleToChunk[k + 1].firstChunk >= run.firstChunk;
        if (run.packetsPerChunk == 0) {
            if (!last) continue;
            bool ended = false;
            return placement.PlaceChunk(run.firstChunk, placement.packets - placement.placed, &ended);
        }
        const uint64_t chunks =
            bounded ? track.sampleToChunk[k + 1].firstChunk - run.firstChunk : kNoPosition;
        uint64_t chunk = run.firstChunk;
        for (uint64_t c = 0; c < chunks && placement.placed < placement.packets; ++c, ++chunk) {
            bool ended = false;
            if (!placement.PlaceChunk(chunk, run.packetsPerChunk, &ended)) return false;
            if (ended) return true;
        }
    }
    // No runs at all: no packet has a chunk.
    return placement.placed == placement.packets || placement.PlaceRest(kNoPosition);
}

}  // namespace

bool BuildIndexFromTables(Mp4Track& track, uint64_t firstPacketOffset) {
    const uint32_t packets = DescribedPackets(track);
    PacketIndex& index = track.index;
    index.packetSizes = track.sampleSizes;
    index.packetCapacity = track.sampleCount;
    index.packetCount = 0;
    track.sampleSizes = nullptr;
    track.sampleCount = 0;
    if (packets == 0) return true;
    Placement placement{track, index, DurationCursor{track}, packets};
    if (track.chunkCount == 0) return placement.PlaceRest(firstPacketOffset);
    return PlaceByChunks(placement);
}

void ReleaseWalkTables(Mp4Track& track) {
    std::free(track.timeToSample);
    track.timeToSample = nullptr;
    track.timeToSampleCount = 0;
    std::free(track.sampleToChunk);
    track.sampleToChunk = nullptr;
    track.sampleToChunkCount = 0;
    std::free(track.chunkOffsets);
    track.chunkOffsets = nullptr;
    track.chunkCount = 0;
}

void ReleaseMp4Track(Mp4Track& track) {
    ReleaseWalkTables(track);
    std::free(track.sampleSizes);
    std::free(track.configBytes);
    ReleasePacketIndex(track.index);
    track = Mp4Track{};
}
