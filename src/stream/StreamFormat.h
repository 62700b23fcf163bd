// Output format figures of a stream, derived from its flags and decoder.
#pragma once

#include <cstdint>

#include "alac/AlacDecoder.h"
#include "host/HostInterface.h"
#include "stream/StreamRecord.h"

constexpr uint32_t BytesPerSampleFor(uint32_t streamFlags) {
    return (streamFlags & kStreamFlagFloat) != 0 ? 4 : 2;
}

inline uint32_t BytesPerSample(const StreamRecord& record) { return BytesPerSampleFor(record.flags); }

// channelCount is 1..8 once the decoder is configured, so this is 2..32.
inline uint32_t BytesPerSampleFrame(const StreamRecord& record) {
    return uint32_t(record.decoder->config.channelCount) * BytesPerSample(record);
}

// Bytes of one whole decoded frame. Construction refuses a configuration
// whose frame does not fit in 32 bits, so this never wraps afterwards.
inline uint64_t BytesPerWholeFrame(const AlacConfig& config, uint32_t streamFlags) {
    return uint64_t(config.samplesPerFrame) * config.channelCount * BytesPerSampleFor(streamFlags);
}
