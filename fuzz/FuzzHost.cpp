#include "FuzzHost.h"

#include <cstdio>
#include <cstdlib>

#include "host/PluginGlobals.h"
#include "support/UnsizedSource.h"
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

HostFile OpenFuzzFile(const uint8_t* data, size_t size, const FuzzFileShape& shape) {
    if (shape.arriving) return ZELKTEST_OpenArriving(data, size, shape.firstBytes, shape.step);
    if (shape.unsized) return OpenUnsizedSource(std::vector<uint8_t>(data, data + size));
    return ZELKTEST_OpenMemory(data, size, 0);
}

void EndFuzzCase() { ZELKTEST_ResetCalls(); }

void FuzzFault(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}
