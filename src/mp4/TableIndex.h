// The packet index built from an MP4 track's sample tables.
#pragma once

#include <cstdint>

#include "mp4/Mp4Track.h"

// Builds the index from the tables the walk loaded. Packets without a chunk
// table lie back to back from firstPacketOffset. Packets that the tables
// give a size and a duration but no chunk are indexed as unreachable. False
// when memory runs out.
bool BuildIndexFromTables(Mp4Track& track, uint64_t firstPacketOffset);

// Frees the tables the index was built from: the time-to-sample runs, the
// sample-to-chunk runs and the chunk offsets (the sizes are the index's own
// array once it is built). Nothing answers from them once the index is built.
void ReleaseWalkTables(Mp4Track& track);
