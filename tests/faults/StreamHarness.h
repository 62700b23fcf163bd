// What the fault, damage and load tests share: the plug-in as the host
// loads it (the built shared library, through the stand-in host), and a
// driver that plays a stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostInterface.h"
#include "support/Fixtures.h"
#include "support/Mp4Layout.h"

// The stand-in host's service table, for closing files and the like.
const HostServices& Host();

// Face 1 of the plug-in, loaded once from the built shared library.
using StreamCreateFn = StreamHandle (*)(HostFile file, uint32_t flags);
StreamCreateFn PluginStreamCreate();

// Where the loaded plug-in's code lies in memory.
struct CodeRange {
    uintptr_t begin;
    uintptr_t end;
};
CodeRange PluginCodeRange();

struct PlayResult {
    std::vector<uint8_t> bytes;
    uint32_t calls = 0;
    bool ended = false;
    bool idleCall = false;  // a call that wrote nothing and did not end
};
// Calls the stream procedure with requests of requestBytes until the end
// flag or maxCalls calls.
PlayResult PlayStream(StreamHandle stream, uint32_t requestBytes, uint32_t maxCalls);

// As PlayStream, on a still-arriving file: a call that wrote nothing and
// did not end lets step more bytes arrive before the next call.
PlayResult PlayArriving(StreamHandle stream, HostFile file, uint32_t requestBytes, uint64_t step,
                        uint32_t maxCalls);

// Byte offset of sample frame `frame` in the output of a stream.
inline size_t OutputOffset(uint64_t frame, uint32_t channels, bool floatOutput) {
    return size_t(frame * channels * (floatOutput ? 4 : 2));
}
