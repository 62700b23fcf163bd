// The Core Audio Format reader: the ALAC codec configuration and the packet
// table of a CAF file, with the frames the table marks as priming and
// remainder left out of the played range.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "index/ContainerTrack.h"

// True when the first bytes of a file (size of them) are a CAF file header.
bool IsCafHeader(const uint8_t* bytes, uint32_t size);

// Opens the track, reading the file from its first byte (see
// ContainerTrack.h for the contract). Fails with 41 when there is no ALAC
// audio that can be reached, with 47 for a file still arriving whose
// packet table follows its audio. The index is complete when it opens.
uint32_t OpenCafTrack(HostFile file, ContainerTrack* track);
