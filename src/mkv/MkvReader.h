// The Matroska and WebM reader: the first A_ALAC track of a file, its codec
// configuration from CodecPrivate and one packet for every frame of its
// blocks, in Clusters read block head by block head.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "index/ContainerTrack.h"

// True when the first bytes of a file (size of them) begin an EBML header.
bool IsMatroskaHeader(const uint8_t* bytes, uint32_t size);

// Opens the track, reading the file from its first byte (see
// ContainerTrack.h for the contract). A complete file is indexed whole, so
// the index is complete when it opens; a file still arriving is indexed as
// far as its clusters have arrived, and its extender indexes the rest as it
// comes. Fails with 41 when the file is not EBML of DocType matroska or
// webm, has no A_ALAC track, its track's blocks are compressed or
// encrypted, or (complete) no block of the track can be reached; with 47
// for a file still arriving whose clusters come before its Tracks.
uint32_t OpenMkvTrack(HostFile file, ContainerTrack* track);
