// The box walk: checks for an MP4 file, walks its box tree and loads the
// first ALAC track's tables, then builds the packet index from them and
// from the movie fragments that are there.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "mp4/Mp4Track.h"

enum class FirstPacketCase {
    kChunkOffset,     // (a) at the first chunk's offset
    kRememberedMdat,  // (b) at mediaDataPosition, an 'mdat' passed before the track
    kHere,            // (c) where the file now stands: the payload of an 'mdat' after the track
    kFragment,        // in the track's first movie fragment (the 'moov' lists no packets)
};

// Where the walk found the first packet.
struct FirstPacketPlace {
    FirstPacketCase firstPacket;
    uint64_t mediaDataPosition;  // cases (b) and (c)
    uint64_t firstChunkOffset;   // case (a): the chunk offset table's first entry
};

// Walks the file from its first byte into track (empty before). The index
// is built and the walk's tables are freed. For a fragmented track the
// index holds the fragments of a complete file, or those that have arrived
// of a file still arriving; track->fragments.open tells whether more may
// come. Returns kHostOk, or the host error code (41, 47) with the track
// left to the caller to release; a complete fragmented file in which no
// packet of the track is found fails with 41: its audio cannot be reached.
// The file stays wherever the walk left it.
uint32_t WalkTrack(HostFile file, uint32_t fileFlags, Mp4Track* track, FirstPacketPlace* place);
