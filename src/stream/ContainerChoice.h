// Which container reader a file is for, from its first bytes, and the
// opening of its track through that reader.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "index/ContainerTrack.h"

// Reads the file's first bytes, takes it back to its start and opens the
// track with the reader whose recogniser accepts them; anything no
// recogniser accepts is left to the MP4 reader, which refuses what is not
// MP4 either (and a file that cannot be taken back to its start). Returns
// the reader's host error code (kHostOk on success; see ContainerTrack.h).
uint32_t OpenContainerTrack(HostFile file, ContainerTrack* track);
