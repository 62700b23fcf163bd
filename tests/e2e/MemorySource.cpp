/*
 * Serves file callbacks from byte vectors. RegisterMemorySource appends a source to a table and
 * returns its index; the callbacks get that index as `user` and look the source up again. Reads
 * and seeks share the source's position, and closing only counts.
 */
#include "e2e/MemorySource.h"

#include <algorithm>
#include <cstring>

namespace {

std::vector<MemorySource*>& MemorySources() {
    static std::vector<MemorySource*> sources;
    return sources;
}

MemorySource& SourceOf(uint32_t user) { return *MemorySources().at(user); }

void MemoryClose(uint32_t user) { ++SourceOf(user).closes; }

uint64_t MemoryLength(uint32_t user) { return SourceOf(user).bytes.size(); }

uint32_t MemoryRead(void* buffer, uint32_t length, uint32_t user) {
    MemorySource& source = SourceOf(user);
    // A position past the end gives 0 bytes left instead of wrapping below zero.
    const uint64_t left = source.bytes.size() - std::min<uint64_t>(source.position, source.bytes.size());
    const uint32_t count = uint32_t(std::min<uint64_t>(length, left));
    std::memcpy(buffer, source.bytes.data() + source.position, count);
    source.position += count;
    return count;
}

uint32_t MemorySeek(uint64_t offset, uint32_t user) {
    MemorySource& source = SourceOf(user);
    if (offset > source.bytes.size()) return 0;
    source.position = offset;
    return 1;
}

}  // namespace

const ZELK_FILEPROCS kMemoryProcs = {MemoryClose, MemoryLength, MemoryRead, MemorySeek};

uint32_t RegisterMemorySource(MemorySource* source) {
    // Only the pointer is kept, so the source must outlive its callbacks.
    MemorySources().push_back(source);
    return uint32_t(MemorySources().size() - 1);
}
