// Countdown allocation failures for code linked into this test binary.
//
// The binary interposes malloc, calloc, realloc, free and the ordinary
// operator new/delete. While armed, each allocation requested from this
// binary's own code (the plug-in's layers are linked in statically; the
// stand-in host lives in its own shared library and is never failed) counts
// down, and the n-th one fails: the C functions return null, nothrow new
// returns null, throwing new throws std::bad_alloc. One failure per arming.
#pragma once

#include <cstdint>

// n >= 1: the n-th counted allocation from now fails. 0 disarms.
void FailNthAllocation(uint32_t n);
void DisarmAllocationFailure();
// Whether the armed failure has happened since the last arming.
bool AllocationFailureInjected();
// Counted allocations since the last arming.
uint32_t AllocationsCounted();
