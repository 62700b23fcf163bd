// What alacdec learns about a stream from the host before decoding.
#pragma once

#include <cstdint>
#include <cstdio>

#include "zelk/zelk.h"

struct StreamFacts {
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bitDepth;        // of the encoded samples
    uint32_t bytesPerSample;  // delivered: 2 or 4
    uint64_t lengthBytes;     // all ones when unknown
    float kilobitsPerSecond;  // negative when unknown
    const char* formatName;
};

StreamFacts QueryStreamFacts(StreamHandle stream, uint32_t plugin);
uint32_t BytesPerSampleFrame(const StreamFacts& facts);
void PrintStreamFacts(std::FILE* to, const char* input, const StreamFacts& facts);
