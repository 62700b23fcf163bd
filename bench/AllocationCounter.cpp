/*
 * Replaces the C allocation functions and operator new and delete for the process, and passes each
 * call on to glibc's own `__libc_` entry points. While a phase runs, Note counts each block
 * obtained and appends it to a static table with its phase and caller. Freeing or resizing a block
 * clears its address there but keeps the entry. BlocksOf can thus later list, for a phase number,
 * either the blocks still held or all those recorded.
 */
#include "AllocationCounter.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

struct Recorded {
    void* address;  // null once freed
    size_t bytes;
    const void* caller;
    uint32_t phase;
};

// A fixed table, so that recording never calls the allocator itself.
constexpr size_t kMaxRecorded = 1 << 16;
// Entries are added and never removed, so earlier phases can still be queried. Once 65,536 are in,
// further blocks are counted but not recorded.
Recorded recorded[kMaxRecorded];
size_t recordedCount = 0;
uint32_t currentPhase = 0;  // 0: not recording
uint32_t lastPhase = 0;
uint64_t phaseCalls = 0;

void Forget(void* block) {
    if (block == nullptr) return;
    // Runs in any phase or none, so a block freed long after its phase still stops counting as
    // held. The search is linear, newest first.
    for (size_t i = recordedCount; i-- > 0;) {
        if (recorded[i].address == block) {
            recorded[i].address = nullptr;
            return;
        }
    }
}

void* Note(void* block, const void* caller) {
    if (currentPhase != 0 && block != nullptr) {
        ++phaseCalls;
        if (recordedCount < kMaxRecorded) {
            recorded[recordedCount++] = {block, malloc_usable_size(block), caller, currentPhase};
        }
    }
    return block;
}

}  // namespace

uint32_t BeginPhase() {
    phaseCalls = 0;
    // The increment comes first, so numbers start at 1 and 0 stays free to mean no phase.
    currentPhase = ++lastPhase;
    return currentPhase;
}

uint64_t EndPhase() {
    currentPhase = 0;
    return phaseCalls;
}

namespace {

std::vector<HeldBlock> BlocksOf(uint32_t phase, bool heldOnly) {
    std::vector<HeldBlock> blocks;
    blocks.reserve(recordedCount);
    // Read after the reserve, which itself allocates and may add an entry while a phase runs. The
    // fixed bound keeps the loop from chasing entries its own push_back adds.
    size_t count = recordedCount;
    for (size_t i = 0; i < count; ++i) {
        if (recorded[i].phase == phase && (!heldOnly || recorded[i].address != nullptr)) {
            blocks.push_back({recorded[i].bytes, recorded[i].caller});
        }
    }
    return blocks;
}

}  // namespace

std::vector<HeldBlock> HeldBlocks(uint32_t phase) { return BlocksOf(phase, true); }

std::vector<HeldBlock> ObtainedBlocks(uint32_t phase) { return BlocksOf(phase, false); }

std::string ModuleOf(const void* caller) {
    Dl_info info;
    if (dladdr(caller, &info) == 0 || info.dli_fname == nullptr) return "?";
    std::string name = info.dli_fname;
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is returned.
    return name.substr(name.rfind('/') + 1);
}

extern "C" {

void* malloc(size_t size) { return Note(__libc_malloc(size), __builtin_return_address(0)); }

void* calloc(size_t count, size_t size) {
    return Note(__libc_calloc(count, size), __builtin_return_address(0));
}

void* realloc(void* block, size_t size) {
    // Must come before the new Note: a block resized in place keeps its address, and a later
    // Forget would clear the fresh entry.
    Forget(block);
    return Note(__libc_realloc(block, size), __builtin_return_address(0));
}

void* memalign(size_t alignment, size_t size) {
    return Note(__libc_memalign(alignment, size), __builtin_return_address(0));
}

void* aligned_alloc(size_t alignment, size_t size) {
    return Note(__libc_memalign(alignment, size), __builtin_return_address(0));
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    void* block = Note(__libc_memalign(alignment, size), __builtin_return_address(0));
    if (block == nullptr) return ENOMEM;
    *result = block;
    return 0;
}

void free(void* block) {
    Forget(block);
    __libc_free(block);
}

}  // extern "C"

void* operator new(size_t size) {
    // Calls glibc directly, not malloc above, so that the block is noted once and the return
    // address is that of the code using new.
    void* block = Note(__libc_malloc(size), __builtin_return_address(0));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size) {
    void* block = Note(__libc_malloc(size), __builtin_return_address(0));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Note(__libc_malloc(size), __builtin_return_address(0));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Note(__libc_malloc(size), __builtin_return_address(0));
}
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
