// The MP4, M4A and QuickTime reader: the first ALAC track of the file,
// its packets from the sample tables and movie fragments.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "index/ContainerTrack.h"

// Opens the track (see ContainerTrack.h for the contract). A fragmented
// file whose fragments may still come (one still arriving) gets an
// extender that indexes them as they arrive.
uint32_t OpenMp4Track(HostFile file, ContainerTrack* track);
