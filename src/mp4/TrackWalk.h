// First phase of stream construction: checks for an MP4 file, walks its box
// tree and loads the first ALAC track's tables into a new StreamRecord.
#pragma once

#include <cstdint>

#include "index/StreamRecord.h"

enum class FirstPacketCase {
    kChunkOffset,     // (a) at the first chunk's offset
    kRememberedMdat,  // (b) at mediaDataPosition, an 'mdat' passed before the track
    kHere,            // (c) where the file now stands: the payload of an 'mdat' after the track
    kFragment,        // in the track's first movie fragment (the 'moov' lists no packets)
};

struct TrackWalkResult {
    StreamRecord* record;  // null on failure
    FirstPacketCase firstPacket;
    uint64_t mediaDataPosition;  // cases (b) and (c)
    uint64_t firstChunkOffset;   // case (a): the chunk offset table's first entry
    uint32_t fileFlags;          // HostFileFlags, read once at the start
};

// The record's packet index is built, and the walk's tables it was built
// from are freed (the record's sizes are the index's). For a fragmented
// track the index holds the
// fragments of a complete file, or those that have arrived of a file still
// arriving. A complete fragmented file in which no packet of the track is
// found fails with 41: its audio cannot be reached.
// On failure the host error is set (41 or 47), any record is released and
// the result's record is null; the file stays open wherever the walk left it.
TrackWalkResult WalkTrack(HostFile file);
