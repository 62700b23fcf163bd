// Which container reader a file is for, from its first bytes.
#pragma once

#include "host/HostInterface.h"

enum class Container {
    kMp4,  // MP4, M4A and QuickTime: boxes from the first byte
    kCaf,  // Core Audio Format: the 'caff' file header
};

// Reads the first bytes and takes the file back to its start. Anything that
// is not a CAF file is left to the MP4 walk, which refuses what is not MP4
// either (and a file that cannot be taken back to its start).
Container ChooseContainer(HostFile file);
