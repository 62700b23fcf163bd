// The Clusters of a Matroska Segment walked block by block: each block of
// the chosen track gives its frames' sizes and where the first lies, read
// from the block's head and lacing alone (its frames are passed over). The
// walk can stop at any element and go on from there later, so a file still
// arriving is walked as far as whole elements have arrived.
#pragma once

#include <cstdint>

#include "mkv/ElementReader.h"

// A block holds at most 256 frames (its lacing counts them in a byte).
constexpr uint32_t kMaxFramesPerBlock = 256;

struct AudioBlock {
    uint64_t offset;  // file position of the first frame; the others follow it back to back
    uint32_t frameCount;
    uint32_t sizes[kMaxFramesPerBlock];
    int64_t discardPadding;  // nanoseconds not to be heard at the block's end (BlockGroup), 0 when none
};

// Where the walk stands between blocks. Made by StartClusterWalk.
struct ClusterWalk {
    uint64_t trackNumber;
    uint64_t segmentEnd;  // kUnknownElementSize: the end of a source that cannot tell it
    uint64_t next;        // file position of the next element head to read
    bool inCluster;       // next is among a Cluster's children
    uint64_t clusterEnd;  // when in a cluster: its end, kUnknownElementSize for a cluster of unknown size
    // Read exactly, an element's head once read cannot be read again: it is
    // held while its element is waited for, and the reading goes on from
    // its data (held.dataStart) instead of next.
    bool holding;
    ElementHead held;
};

// Where the reader is to start for the walk to go on.
inline uint64_t WalkResumePosition(const ClusterWalk& walk) {
    return walk.holding ? walk.held.dataStart : walk.next;
}

enum class WalkStep {
    kBlock,    // a block of the track: *block filled, next stands after it
    kEnd,      // the Segment ends (or the file, on a source that cannot tell its end)
    kWaiting,  // the next element has not all arrived; next stands at its head
    kDamaged,  // the element at next is damaged: nothing from it on can be trusted
};

ClusterWalk StartClusterWalk(uint64_t trackNumber, uint64_t firstCluster, uint64_t segmentEnd);

// Reads on from walk.next, where the reader stands, to the next block of
// the track. `final` says no more bytes will come than the reader's limit
// holds; when not final, an element that reaches beyond the limit is
// waited for (a Cluster of known size until all of it is there, any other
// element until all of it is there), and when final it is damage. Unknown
// elements, other tracks' blocks, Void, CRC-32, Cues, Tags, Chapters and
// Attachments are passed over by their sizes. With an exact reader (a
// source that cannot seek) a block of the track is returned with the reader
// at its first frame, its frames not read, and a BlockGroup is read only up
// to its Block.
WalkStep NextAudioBlock(ClusterWalk& walk, ElementReader& reader, bool final, AudioBlock* block);
