// A host file over bytes in memory that cannot tell its length, as a user
// source reading a pipe or a network stream would be: its length callback
// answers all ones, so kinds 1 and 2 are unavailable. It reads and seeks
// within the bytes like any other source.
#pragma once

#include <cstdint>
#include <vector>

#include "zelk/zelk.h"

// One such source at a time: opening another replaces the bytes.
HostFile OpenUnsizedSource(std::vector<uint8_t> bytes);
