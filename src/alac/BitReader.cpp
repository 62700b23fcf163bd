/*
 * Starts a bit cursor over a packet and counts its unread bits.
 */
#include "alac/BitReader.h"

BitReader MakeBitReader(const uint8_t* packet, uint32_t size) {
    return BitReader{packet, packet + size, 0, size};
}

uint64_t BitsRemaining(const BitReader& reader) {
    // cur can reach end + 1, where the unsigned difference would wrap.
    if (reader.cur >= reader.end) return 0;
    return uint64_t(reader.end - reader.cur) * 8 - reader.bitIndex;
}
