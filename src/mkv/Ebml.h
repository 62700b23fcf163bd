// EBML, the element coding of Matroska and WebM files: element IDs, data
// sizes and values, read from bytes in memory. Every number read here is
// outside input; nothing is trusted beyond the bytes given.
#pragma once

#include <cstdint>

#include "base/NoPosition.h"

// The element IDs a player needs, with their length markers kept (as the
// file holds them).
namespace ebml {
constexpr uint32_t kHeader = 0x1A45DFA3;
constexpr uint32_t kDocType = 0x4282;
constexpr uint32_t kMaxIdLength = 0x42F2;
constexpr uint32_t kMaxSizeLength = 0x42F3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kCodecId = 0x86;
constexpr uint32_t kCodecPrivate = 0x63A2;
constexpr uint32_t kContentEncodings = 0x6D80;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kClusterTimestamp = 0xE7;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kDiscardPadding = 0x75A2;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kTags = 0x1254C367;
constexpr uint32_t kChapters = 0x1043A770;
constexpr uint32_t kAttachments = 0x1941A469;
constexpr uint32_t kVoid = 0xEC;
constexpr uint32_t kCrc32 = 0xBF;
}  // namespace ebml

// A data size whose value bits are all ones: the element runs until an
// element that cannot be its child begins (Segment and Cluster only).
constexpr uint64_t kUnknownElementSize = kNoPosition;
// An element head is at most a 4-byte ID and an 8-byte size.
constexpr uint32_t kMaxElementHeadBytes = 12;

// Bytes of a variable-length integer from its first byte: the leading zero
// bits plus one, 1 to 8; 0 for a first byte of 0 (no marker in 8 bytes).
inline uint32_t VintLength(uint8_t first) {
    return first == 0 ? 0 : uint32_t(__builtin_clz(uint32_t(first) << 24)) + 1;
}

// The value of a variable-length integer of `length` bytes (1 to 8) with
// its marker removed; *allOnes is set when every value bit is one (an
// unknown size).
inline uint64_t VintValue(const uint8_t* bytes, uint32_t length, bool* allOnes) {
    // The marker is bit (8 - length) of the first byte; the value bits are
    // those below it and every bit of the bytes after.
    const uint8_t firstBits = uint8_t((0xFFu >> length) & 0xFF);
    uint64_t value = bytes[0] & firstBits;
    bool ones = value == firstBits;
    for (uint32_t i = 1; i < length; ++i) {
        value = (value << 8) | bytes[i];
        ones = ones && bytes[i] == 0xFF;
    }
    *allOnes = ones;
    return value;
}

// An unsigned or signed big-endian integer of 0 to 8 bytes (0 bytes: 0).
inline uint64_t UnsignedValue(const uint8_t* bytes, uint32_t length) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < length && i < 8; ++i) value = (value << 8) | bytes[i];
    return value;
}
int64_t SignedValue(const uint8_t* bytes, uint32_t length);

// Whether an ID may stand at the top of a Segment or above it: one that
// ends a Cluster of unknown size when met among its children.
bool IsTopLevelId(uint32_t id);

// One element of bytes in memory: a child of an element read whole.
struct MemoryElement {
    uint32_t id;
    const uint8_t* data;
    uint32_t size;
};

// Takes the element at *at (before end) and moves *at past it. False at
// end and for a head or size that does not fit the bytes left (an unknown
// size included: no element read whole may hold one).
bool NextMemoryElement(const uint8_t** at, const uint8_t* end, MemoryElement* element);
