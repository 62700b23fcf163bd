// What the fault, damage and load tests share: an independent reading of a
// file's packet layout, the plug-in as the host loads it (the built shared
// library, through the stand-in host), and a driver that plays a stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostInterface.h"
#include "support/Fixtures.h"

// One packet as the file's tables place it, read without the plug-in.
struct PacketSpan {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;  // sample frames
};
struct FileLayout {
    bool moovFirst;       // the track description precedes the media data
    uint64_t moovEnd;     // first byte after the 'moov' box
    uint32_t samplesPerFrame;
    uint64_t configOffset;  // first byte of the 24-byte codec record
    // First byte of each table box ('stsd', 'stts', 'stsc', 'stsz', 'stco').
    uint64_t stsdAt, sttsAt, stscAt, stszAt, stcoAt;
    std::vector<PacketSpan> packets;
};
// False when the file is not laid out as the encoders here write it.
bool ReadFileLayout(const std::vector<uint8_t>& file, FileLayout* layout);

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
