// What every container reader hands the stream: the track's packet index,
// its codec configuration bytes and, for a file whose packets may still
// come (movie fragments, clusters of a file still arriving), the reader's
// own means of indexing them later.
//
// A reader's open function (OpenMp4Track, OpenCafTrack, ...) returns a host
// error code, kHostOk (0) on success; it never sets the host's error
// itself. On failure it has freed what it made and the track is empty. On
// success the file stands at the track's first packet, or wherever the walk
// left it when that packet has not arrived yet (the decode procedure seeks
// every packet it reads, and waits for one that has not arrived).
#pragma once

#include <cstdint>

#include "index/PacketIndex.h"

enum class IndexGrowth {
    kGrew,      // packets were appended
    kWaiting,   // nothing new yet: what comes next has not arrived
    kFinished,  // no more packets will come: the file ends, or is damaged, here
};

// A reader that can append packets after the track was opened. The reader
// allocates its own state with this as its first member; the stream calls
// only these two functions and reads declaredFrames, and releases the
// extender (which frees that state) when it is done with it.
struct IndexExtender {
    // Appends the packets that have arrived since the last call, as far as
    // the file's data is there. May move the file.
    IndexGrowth (*extend)(IndexExtender* self, PacketIndex& index);
    // Frees the reader's state.
    void (*release)(IndexExtender* self);
    // The whole track's length in sample frames as the container declares
    // it ahead of its packets (an MP4 'mehd'); 0 when it declares none.
    uint64_t declaredFrames;
    // kNoPosition when the index's played range stands whatever the
    // track's length turns out to be. Otherwise the range was set before
    // that length was known and may still change with it (an MP4 edit: a
    // start at or beyond the end selects nothing, and an end within this
    // many frames of the track's end is the writer's rounding): the stream
    // decodes no packet before the index holds a frame beyond playedStart,
    // nor one that reaches playedEnd before it holds a frame beyond
    // playedEnd plus this many, and extends the index until it does. The
    // extender settles the range (and sets this to kNoPosition) once the
    // frames indexed decide it, at the latest when it finishes.
    uint64_t rangeEndSlack = kNoPosition;
};

struct ContainerTrack {
    PacketIndex index;
    uint8_t* configBytes = nullptr;  // from the C allocator, owned by whoever holds the track
    uint32_t configSize = 0;
    uint32_t fileFlags = 0;             // the host's flags for the file, read once
    IndexExtender* extender = nullptr;  // null: the index is complete
};

// Frees what the track holds and leaves it empty.
void ReleaseContainerTrack(ContainerTrack& track);
