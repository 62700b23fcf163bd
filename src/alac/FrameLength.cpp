#include "alac/FrameLength.h"

namespace {

// An audio element's header: type 3 bits, instance tag 4, 12 unused bits,
// the partial-frame bit, shift 2 bits, the uncompressed bit, then (for a
// partial frame) a 32-bit sample count: 55 bits.
constexpr uint32_t kHeaderBytes = 7;
constexpr uint32_t kPartialFrameBit = 3 + 4 + 12;
constexpr uint32_t kCountBit = kPartialFrameBit + 1 + 2 + 1;

bool IsAudioElement(uint32_t type) {
    return type == 0 || type == 1 || type == 3;  // single channel, pair, low frequency
}

}  // namespace

uint32_t StatedFrameLength(const uint8_t* bytes, uint32_t size, uint32_t samplesPerFrame) {
    if (bytes == nullptr || size < kHeaderBytes) return samplesPerFrame;
    uint64_t head = 0;
    for (uint32_t i = 0; i < 8; ++i) head = (head << 8) | (i < size ? bytes[i] : 0);
    const uint32_t type = uint32_t(head >> 61);
    const bool partial = ((head >> (63 - kPartialFrameBit)) & 1) != 0;
    if (!IsAudioElement(type) || !partial) return samplesPerFrame;
    const auto count = uint32_t(head >> (64 - kCountBit - 32));
    return count < samplesPerFrame ? count : samplesPerFrame;
}
