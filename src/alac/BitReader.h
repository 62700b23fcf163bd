// Cursor over an ALAC frame, read as one big-endian bit string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Every buffer that holds a packet for a BitReader has at least this many
// readable bytes after the packet's last byte, zero-filled. Window loads
// fetch 4 bytes at the cursor, and the cursor may sit up to one byte past
// end (see AdvanceBits), so ordinary reads stay inside the padding; on
// malformed input the residual decoder's windows touch bytes up to end + 8
// (the reasoning is at kEscapePrefixBits in ResidualCodes.h).
constexpr uint32_t kPacketPadding = 16;

struct BitReader {
    const uint8_t* cur;  // byte holding the next unread bit
    const uint8_t* end;  // one past the packet's last byte
    uint32_t bitIndex;   // bits of *cur already consumed, 0..7
    uint32_t byteSize;   // packet size in bytes; the packet starts at end - byteSize
};

BitReader MakeBitReader(const uint8_t* packet, uint32_t size);

// The 4 bytes at p as a big-endian number; p may be unaligned.
inline uint32_t LoadWindow(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    return word;
}

// Moves the position on by n bits. Every position more than one whole byte
// past end is as good as any other (all are "past the end" for every check a
// caller makes), so cur stops at end + 1 and never runs out of the padding
// however large n is; positions up to end + 1 byte + 7 bits stay exact.
inline void AdvanceBits(BitReader& reader, uint32_t n) {
    uint32_t t = reader.bitIndex + (n & 7);
    size_t bytes = size_t(n >> 3) + (t >> 3);
    ptrdiff_t room = reader.end + 1 - reader.cur;
    size_t limit = room > 0 ? size_t(room) : 0;
    reader.cur += bytes < limit ? bytes : limit;
    reader.bitIndex = t & 7;
}

// Next n bits (n 0..32) as an unsigned value. Exact while bitIndex + n <= 32;
// beyond that the missing low bits are 0.
inline uint32_t ReadBits(BitReader& reader, uint32_t n) {
    uint32_t window = LoadWindow(reader.cur) << reader.bitIndex;
    // A shift by 32 - n would be undefined for n = 0; shifting by 0 instead
    // and masking the result away gives the 0 that a 0-bit field reads as.
    uint32_t value = (window >> ((32 - n) & 31)) & (0u - uint32_t(n != 0));
    AdvanceBits(reader, n);
    return value;
}

inline uint32_t ReadBit(BitReader& reader) {
    uint32_t bit = (uint32_t(*reader.cur) >> (7 - reader.bitIndex)) & 1;
    AdvanceBits(reader, 1);
    return bit;
}

inline void SkipBits(BitReader& reader, uint32_t n) { AdvanceBits(reader, n); }

inline void AlignToByte(BitReader& reader) { AdvanceBits(reader, (8 - reader.bitIndex) & 7); }

// Bits left before end: (end - cur) * 8 - bitIndex, 0 once at or past end.
uint64_t BitsRemaining(const BitReader& reader);
