// What the box walk gathers of the track it plays: the sample tables as the
// file gives them, the codec configuration bytes, the movie fragments'
// defaults and how far they have been read, and the packet index built
// from all of them.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "index/PacketIndex.h"
#include "mp4/EditList.h"

struct TimeToSampleEntry {
    uint32_t count;     // packets in the run
    uint32_t duration;  // media time per packet
};

struct SampleToChunkEntry {
    uint32_t firstChunk;  // first chunk of the run, counted from 1
    uint32_t packetsPerChunk;
};

// The movie fragments of a track whose 'moov' holds 'mvex': the defaults
// its 'trex' gives and how far the top-level boxes have been read.
struct FragmentTrack {
    uint32_t trackId = 0;             // from the track's 'tkhd'
    uint32_t defaultDescription = 0;  // 'trex' defaults, used where 'tfhd' gives none
    uint32_t defaultDuration = 0;
    uint32_t defaultSize = 0;
    uint64_t nextBox = 0;         // file position of the next top-level box to read
    uint64_t declaredFrames = 0;  // whole track's length from 'mehd' in sample frames, 0 when absent
    bool present = false;         // the track is fragmented
    bool open = false;            // more fragments may follow nextBox
    bool outOfMemory = false;     // the index could not grow: it does not hold the whole track
};

// An absent table is null with a zero count; each holds exactly as many
// entries as its count says, from the C allocator. The index is built from
// the tables once the walk is done (BuildIndexFromTables), which takes the
// sizes over as its own and frees the rest.
struct Mp4Track {
    PacketIndex index;
    uint8_t* configBytes = nullptr;
    uint32_t configSize = 0;
    TimeToSampleEntry* timeToSample = nullptr;
    uint32_t timeToSampleCount = 0;
    uint32_t* sampleSizes = nullptr;  // from 'stsz'
    uint32_t sampleCount = 0;
    uint64_t* chunkOffsets = nullptr;  // from 'stco' or 'co64'
    uint32_t chunkCount = 0;           // 0: packets lie back to back from the first packet
    SampleToChunkEntry* sampleToChunk = nullptr;
    uint32_t sampleToChunkCount = 0;
    FragmentTrack fragments;
    // The track's edit, applied to the index once the walk is done; kept
    // by a file still arriving in fragments until its media's end is known.
    MovieEdit edit{};
};

// Frees the tables, the configuration bytes and the index.
void ReleaseMp4Track(Mp4Track& track);
