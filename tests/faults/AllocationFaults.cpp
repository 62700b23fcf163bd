/*
 * Replaces the C allocation functions and the ordinary operator new and delete with versions that
 * can make one chosen request fail. Each entry point passes its caller's address on, and only
 * callers inside the range set by CountAllocationsFrom are measured, counted or failed; other
 * requests go to the real allocator, found with dlsym on first use. Until that lookup is done, a
 * small static arena serves requests. Set the range first, then arm with FailNthAllocation, run
 * the code and read the results.
 */
#include "AllocationFaults.h"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);

MallocFn realMalloc;
CallocFn realCalloc;
ReallocFn realRealloc;
FreeFn realFree;

// dlsym may allocate while the real functions are being looked up; those
// few requests are served from here and never freed.
alignas(std::max_align_t) unsigned char bootstrapArena[64 * 1024];
size_t bootstrapUsed;
bool resolving;

// Only this flag is atomic. The counters beside it are plain variables, so the counted code should
// allocate from one thread at a time while armed.
std::atomic<bool> armed;
uint32_t countdown;
uint32_t counted;
bool injected;

bool InBootstrapArena(const void* p) {
    auto* byte = static_cast<const unsigned char*>(p);
    return byte >= bootstrapArena && byte < bootstrapArena + sizeof(bootstrapArena);
}

void* BootstrapAllocate(size_t size) {
    // Rounds up to the strictest alignment so that the next block is aligned too: with an
    // alignment of 16, 20 bytes take 32.
    size_t rounded = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (rounded > sizeof(bootstrapArena) - bootstrapUsed) return nullptr;
    void* p = bootstrapArena + bootstrapUsed;
    bootstrapUsed += rounded;
    return p;
}

void ResolveRealAllocator() {
    // dlsym may itself call malloc or calloc and come back here. The flag stops the recursion, and
    // such a nested request falls through to the arena while its real function is still null.
    if (realMalloc != nullptr || resolving) return;
    resolving = true;
    realCalloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    realRealloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    realFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    // Looked up last, because a non-null realMalloc is what marks the whole lookup as done.
    realMalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    resolving = false;
}

uintptr_t countedBegin;
uintptr_t countedEnd;

bool FromCountedCode(const void* caller) {
    auto code = reinterpret_cast<uintptr_t>(caller);
    return code >= countedBegin && code < countedEnd;
}

size_t largest;

bool ShouldFail(const void* caller, size_t size) {
    if (!FromCountedCode(caller)) return false;
    // Noted before the armed check and before any failure, so a request that is made to fail
    // counts towards the maximum too.
    if (size > largest) largest = size;
    if (!armed.load(std::memory_order_relaxed)) return false;
    ++counted;
    // With n = 3 the countdown goes 2, 1, 0 and the third request fails. Disarming then lets later
    // requests through and stops `counted` at 3.
    if (--countdown != 0) return false;
    injected = true;
    armed.store(false, std::memory_order_relaxed);
    return true;
}

void* Allocate(size_t size, const void* caller) {
    ResolveRealAllocator();
    if (realMalloc == nullptr) return BootstrapAllocate(size);
    if (ShouldFail(caller, size)) return nullptr;
    return realMalloc(size);
}

void Release(void* p) {
    // Arena blocks did not come from the real allocator and must not reach its free; their space
    // is not reused.
    if (p == nullptr || InBootstrapArena(p)) return;
    ResolveRealAllocator();
    realFree(p);
}

}  // namespace

void CountAllocationsFrom(uintptr_t begin, uintptr_t end) {
    countedBegin = begin;
    countedEnd = end;
}

void FailNthAllocation(uint32_t n) {
    counted = 0;
    injected = false;
    countdown = n;
    armed.store(n != 0, std::memory_order_relaxed);
}

// Leaves `injected` and `counted` alone, so both can be read after disarming.
void DisarmAllocationFailure() { armed.store(false, std::memory_order_relaxed); }
bool AllocationFailureInjected() { return injected; }
uint32_t AllocationsCounted() { return counted; }
void ResetLargestAllocation() { largest = 0; }
size_t LargestAllocation() { return largest; }

// The tree builds with hidden visibility; these must be seen by the loader
// to stand in for the C library's.
#define ZELKALAC_INTERPOSE __attribute__((visibility("default")))

extern "C" {

// The return address has to be taken in the entry point itself; inside Allocate it would point
// into this file and never match the counted range.
ZELKALAC_INTERPOSE void* malloc(size_t size) { return Allocate(size, __builtin_return_address(0)); }

ZELKALAC_INTERPOSE void* calloc(size_t count, size_t size) {
    ResolveRealAllocator();
    if (realCalloc == nullptr) {
        if (size != 0 && count > SIZE_MAX / size) return nullptr;
        void* p = BootstrapAllocate(count * size);
        if (p != nullptr) std::memset(p, 0, count * size);
        return p;
    }
    // A product that overflows is recorded as SIZE_MAX instead of a small wrapped value, for
    // example 2^62 items of 8 bytes. The real calloc still gets both factors and refuses them
    // itself.
    size_t total = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
    if (ShouldFail(__builtin_return_address(0), total)) return nullptr;
    return realCalloc(count, size);
}

ZELKALAC_INTERPOSE void* realloc(void* p, size_t size) {
    ResolveRealAllocator();
    if (realRealloc == nullptr || InBootstrapArena(p)) {
        // A block from the arena cannot go to the real realloc, so it is moved to a new block.
        // This request is neither counted nor failed.
        void* fresh = realMalloc ? realMalloc(size) : BootstrapAllocate(size);
        if (fresh != nullptr && p != nullptr) {
            // The arena keeps no block sizes, so the copy is limited by the distance to the
            // arena's end: 100 bytes before the end, a request for 400 copies 100.
            size_t available =
                size_t(bootstrapArena + sizeof(bootstrapArena) - static_cast<unsigned char*>(p));
            std::memcpy(fresh, p, size < available ? size : available);
        }
        return fresh;
    }
    if (ShouldFail(__builtin_return_address(0), size)) return nullptr;
    return realRealloc(p, size);
}

ZELKALAC_INTERPOSE void free(void* p) { Release(p); }

}  // extern "C"

// Ordinary new and delete pair with malloc and free here, so that memory
// handed out by either route is released by the same allocator.
void* operator new(size_t size) {
    // Calls Allocate and not malloc, which would see this operator as the caller and leave the
    // request uncounted. A size of 0 becomes 1 because malloc(0) may return null, which would be
    // taken for a failure.
    void* p = Allocate(size ? size : 1, __builtin_return_address(0));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) {
    void* p = Allocate(size ? size : 1, __builtin_return_address(0));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    // Returns null to the caller where the throwing forms raise std::bad_alloc.
    return Allocate(size ? size : 1, __builtin_return_address(0));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size ? size : 1, __builtin_return_address(0));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The size is not needed, as Release works from the pointer alone.
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
