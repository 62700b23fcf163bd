// The largest packet a stream's configuration can call for.
#pragma once

#include <cstdint>

#include "alac/AlacDecoder.h"

// Packets of a stream hold one frame each; a size from the file's tables
// above this is damage, whatever kind of source the file is. Never more
// than kLargestPacketCeiling, so a buffer of this size and its padding is
// always countable in 32 bits.
uint32_t LargestPacketBytes(const AlacConfig& config);

constexpr uint32_t kLargestPacketCeiling = 16u << 20;
