// File primitives over the host's file service. Positioning operations
// return 0 on success and 1 on failure. Reads that come back short yield 0
// for the missing bytes, so the walk's size guards catch a truncated file.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

using BoxTag = uint32_t;  // four characters, first in the high byte

constexpr BoxTag MakeTag(const char (&name)[5]) {
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
           (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

// Seeks, or on a file that cannot seek reads forward in pieces of at most
// 1024 bytes. Never goes backwards on such a file; a read that delivers
// nothing ends it with failure.
uint32_t SeekOrReadForward(HostFile file, uint64_t position);
// Reads and drops distance bytes in pieces of at most 1024; fails on a
// read that delivers nothing or more than asked.
uint32_t ReadForward(HostFile file, uint64_t distance);
uint64_t FilePos(HostFile file);
// True on a file still arriving when the position lies beyond the data
// received so far.
bool NotYetArrived(HostFile file, uint64_t position);
uint32_t ReadBytes(HostFile file, uint32_t count, void* buffer);
BoxTag ReadTag(HostFile file);
uint16_t ReadBE16(HostFile file);
uint32_t ReadBE32(HostFile file);
