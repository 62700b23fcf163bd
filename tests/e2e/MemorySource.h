// A user file source over bytes in memory, for the user-callback routes.
#pragma once

#include <cstdint>
#include <vector>

#include "zelk/zelk.h"

// User file callbacks over bytes in memory; `user` picks the source.
struct MemorySource {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
    uint32_t closes = 0;
};
extern const ZELK_FILEPROCS kMemoryProcs;
// Registers a source and returns the user value for it.
uint32_t RegisterMemorySource(MemorySource* source);
