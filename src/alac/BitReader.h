// Cursor over an ALAC frame, read as one big-endian bit string.
#pragma once

#include <cstdint>

// Every buffer that holds a packet for a BitReader has at least this many
// readable bytes after the packet's last byte, zero-filled. Window loads
// fetch 4 bytes at the cursor, and the cursor may sit up to one byte past
// end (see Advance), so ordinary reads stay inside the padding; the residual
// decoder's windows reach at most 11 bytes past end on malformed input.
constexpr uint32_t kPacketPadding = 16;

struct BitReader {
    const uint8_t* cur;   // byte holding the next unread bit
    const uint8_t* end;   // one past the packet's last byte
    uint32_t bitIndex;    // bits of *cur already consumed, 0..7
    uint32_t byteSize;    // packet size in bytes; the packet starts at end - byteSize
};

BitReader MakeBitReader(const uint8_t* packet, uint32_t size);

// Next n bits (n 0..32) as an unsigned value. Exact while bitIndex + n <= 32;
// beyond that the missing low bits are 0.
uint32_t ReadBits(BitReader& reader, uint32_t n);
uint32_t ReadBit(BitReader& reader);
void SkipBits(BitReader& reader, uint32_t n);
void AlignToByte(BitReader& reader);

// Bits left before end: (end - cur) * 8 - bitIndex, 0 once at or past end.
uint64_t BitsRemaining(const BitReader& reader);
