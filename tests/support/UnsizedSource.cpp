/*
 * Serves a byte vector to the host through user callbacks that share one file-wide state, so a new
 * open also rewinds and replaces what an earlier handle was reading.
 */
#include "support/UnsizedSource.h"

#include <cstring>

namespace {

struct UnsizedSource {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
};
UnsizedSource unsized;

uint32_t ReadUnsized(void* buffer, uint32_t length, uint32_t) {
    // A position at or past the end leaves 0, so the subtraction cannot wrap.
    const uint64_t left =
        unsized.position < unsized.bytes.size() ? unsized.bytes.size() - unsized.position : 0;
    const uint32_t count = length < left ? length : uint32_t(left);
    if (count != 0) std::memcpy(buffer, unsized.bytes.data() + unsized.position, count);
    unsized.position += count;
    return count;
}

uint32_t SeekUnsized(uint64_t offset, uint32_t) {
    // Seeking exactly to the end is allowed; the next read then gives 0.
    if (offset > unsized.bytes.size()) return 0;
    unsized.position = offset;
    return 1;
}

const ZELK_FILEPROCS kUnsizedProcs = {
    [](uint32_t) {},
    [](uint32_t) { return ~uint64_t{0}; },
    ReadUnsized,
    SeekUnsized,
};

}  // namespace

HostFile OpenUnsizedSource(std::vector<uint8_t> bytes) {
    unsized = UnsizedSource{std::move(bytes), 0};
    return ZELKTEST_OpenUser(&kUnsizedProcs, 1, 0);
}
