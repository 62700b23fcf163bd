// The head of a Matroska or WebM file: the EBML header, the Segment, and
// its top-level elements up to Tracks (Info read; SeekHead, Void, Tags and
// the like passed over; Clusters before Tracks passed over on a complete
// file), read element by element with small host reads, each waiting only
// for bytes the head needs.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

// What reading the clusters needs of the head.
struct MkvHead {
    uint64_t trackNumber;     // of the first A_ALAC track
    uint64_t timestampScale;  // nanoseconds per tick (Info), 1,000,000 when absent
    double duration;          // Info's Duration in ticks; 0 when absent
    uint8_t* configBytes;     // the track's CodecPrivate, from the C allocator; the caller frees it
    uint32_t configSize;
    uint32_t samplesPerFrame;  // of the configuration record
    uint32_t sampleRate;       // of the configuration record
    uint64_t segmentDataStart;
    uint64_t segmentEnd;    // kUnknownElementSize: to the end of a source that cannot tell it
    uint64_t firstCluster;  // where the cluster walk begins: the first Cluster, or the element after Tracks
};

// Reads the head from the file's first byte. Returns kHostOk with *head
// filled, or 41 (not an EBML file of DocType matroska or webm, no A_ALAC
// track, a track whose blocks are compressed or encrypted, a configuration
// without a frame length, a head that is damaged or cut short) or 47 (a
// file still arriving with a Cluster before its Tracks). On failure
// nothing is left allocated.
uint32_t ReadMkvHead(HostFile file, uint32_t fileFlags, MkvHead* head);

// The frame length and sample rate of a codec configuration (bare, or
// behind 'frma' and 'alac' headers); false when it is too short.
bool PeekConfigRecord(const uint8_t* bytes, uint32_t size, uint32_t* samplesPerFrame, uint32_t* sampleRate);
