#include "FuzzHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/PluginGlobals.h"
#include "zelk/zelk.h"

void UseStandInHost() {
    hostServices = static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
    startupFailed = hostServices == nullptr;
    if (startupFailed) FuzzFault("stand-in host gave no service table");
}

FuzzFileShape MakeFileShape(bool arriving, uint8_t firstByte, uint8_t stepByte, size_t size) {
    FuzzFileShape shape{};
    shape.arriving = arriving;
    // First bytes in steps of 32 so that seeds can start with the whole
    // header present or with almost nothing; steps from 1 byte to 4 KiB.
    shape.firstBytes = uint64_t{firstByte} * 32;
    if (shape.firstBytes > size) shape.firstBytes = size;
    shape.step = 1 + uint64_t{stepByte} * 16;
    return shape;
}

namespace {

// The one unsized source open at a time; targets run one input at a time.
struct UnsizedSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};
UnsizedSource unsized;

uint32_t ReadUnsized(void* buffer, uint32_t length, uint32_t) {
    size_t left = unsized.size - unsized.position;
    uint32_t count = length < left ? length : uint32_t(left);
    if (count != 0) std::memcpy(buffer, unsized.data + unsized.position, count);
    unsized.position += count;
    return count;
}

uint32_t SeekUnsized(uint64_t offset, uint32_t) {
    if (offset > unsized.size) return 0;
    unsized.position = size_t(offset);
    return 1;
}

const ZELK_FILEPROCS kUnsizedProcs = {
    [](uint32_t) {},
    [](uint32_t) { return ~uint64_t{0}; },
    ReadUnsized,
    SeekUnsized,
};

}  // namespace

HostFile OpenFuzzFile(const uint8_t* data, size_t size, const FuzzFileShape& shape) {
    if (shape.arriving) return ZELKTEST_OpenArriving(data, size, shape.firstBytes, shape.step);
    if (shape.unsized) {
        unsized = UnsizedSource{data, size, 0};
        return ZELKTEST_OpenUser(&kUnsizedProcs, 1, 0);
    }
    return ZELKTEST_OpenMemory(data, size, 0);
}

void FuzzFault(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}
