// Countdown allocation failures for code linked into this test binary.
//
// The binary interposes malloc, calloc, realloc, free and the ordinary
// operator new/delete. While armed, each allocation requested directly from
// the counted code (the plug-in's shared library; the stand-in host and the
// test itself are never failed) counts down, and the n-th one fails: the C
// functions return null, nothrow new returns null, throwing new throws
// std::bad_alloc. One failure per arming.
#pragma once

#include <cstddef>
#include <cstdint>

// Allocations whose caller lies in [begin, end) are counted.
void CountAllocationsFrom(uintptr_t begin, uintptr_t end);
// n >= 1: the n-th counted allocation from now fails. 0 disarms.
void FailNthAllocation(uint32_t n);
void DisarmAllocationFailure();
// Whether the armed failure has happened since the last arming.
bool AllocationFailureInjected();
// Counted allocations since the last arming.
uint32_t AllocationsCounted();
// The largest single request from the counted code since the last reset,
// armed or not (calloc's count times size, saturated).
void ResetLargestAllocation();
size_t LargestAllocation();
