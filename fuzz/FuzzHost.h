// The stand-in host as the fuzz targets use it: the plug-in's layers are
// linked in statically and reach the host through hostServices, which a
// target points at the stand-in's table itself (no load-time start-up runs).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/HostInterface.h"

// Points hostServices at the stand-in's service table; idempotent.
void UseStandInHost();

// How a target offers its bytes as a host file.
struct FuzzFileShape {
    bool arriving;        // still-arriving source instead of a complete one
    bool unsized;         // a user source that cannot tell its length
    uint64_t firstBytes;  // arriving: bytes there at once
    uint64_t step;        // arriving: bytes that arrive at each wait, at least 1
};

// Reads two control bytes and the arriving flag into a shape.
FuzzFileShape MakeFileShape(bool arriving, uint8_t firstByte, uint8_t stepByte, size_t size);

// A new host file over the bytes (a copy, except for an unsized source,
// which reads them in place until the target returns).
HostFile OpenFuzzFile(const uint8_t* data, size_t size, const FuzzFileShape& shape);

// Ends an input: drops what the stand-in recorded of its calls, so that an
// input that leaks nothing frees all it allocated. libFuzzer runs its leak
// check (a scan of the whole heap) after every input that does not.
void EndFuzzCase();

// Stops the process in a way libFuzzer and the replay both report, for an
// invariant the plug-in broke without a sanitizer noticing.
[[noreturn]] void FuzzFault(const char* what);
