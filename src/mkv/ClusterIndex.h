// The blocks of the ALAC track appended to the packet index as they are
// walked: one packet a frame, lasting the configuration's frame length in
// sample frames; the end of play cut by the last frame's own length and by
// the last block's DiscardPadding.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "index/PacketIndex.h"
#include "mkv/ClusterWalk.h"
#include "mkv/MkvHead.h"

// Where the indexing stands between calls; made by StartClusterIndex.
struct ClusterIndexing {
    HostFile file;
    ClusterWalk walk;
    uint32_t samplesPerFrame;
    uint32_t sampleRate;
    uint64_t fileEnd;         // kUnknownElementSize on a source that cannot tell it
    uint8_t* buffer;          // kClusterBufferBytes from the C allocator
    int64_t lastDiscard;      // DiscardPadding of the last block indexed, ns
    uint64_t lastBlockStart;  // indexed frames before the last block indexed
    bool finished;            // no more blocks will be indexed
    bool outOfMemory;         // the index could not grow: what it holds is not the whole track
};

// Blocks of bytes read from the clusters at once.
constexpr uint32_t kClusterBufferBytes = 64u << 10;

// False when the buffer cannot be had.
bool StartClusterIndex(HostFile file, const MkvHead& head, ClusterIndexing* indexing);
void ReleaseClusterIndex(ClusterIndexing* indexing);

enum class ClusterGrowth { kGrew, kWaiting, kFinished };

// Indexes every whole block that is there beyond what was indexed before:
// on a complete file all of them (then finished); on a file still
// arriving those that have arrived (a Cluster of known size once all of it
// is there). Damage, the index's bound or memory running out finish the
// indexing at the block before. Moves the file.
ClusterGrowth IndexClusters(ClusterIndexing& indexing, PacketIndex& index);

// Once finished on a complete file: the indexed frames that are played,
// ending at the last frame's stated length and before the last block's
// discarded frames; all of them when neither says less.
uint64_t PlayedEndOfClusters(const ClusterIndexing& indexing, const PacketIndex& index);
