// Reading a stretch of a file front to back in large blocks: one host read
// fills a fixed buffer with as much of the stretch as fits, and values are
// then taken from memory. Container readers use it for their tables (MP4
// sample tables and fragment runs, packet tables of other containers), where
// one host call per field would cost more than the reading itself.
//
// The stretch's length bounds every read: the host is never asked for a byte
// beyond it, so after the whole stretch has been taken the file stands
// exactly at its end, as if each field had been read on its own. A read that
// delivers less than asked is followed by another for the rest (a host may
// hand out what it has so far); one that delivers nothing, or more than
// asked (an error report), ends the stretch there: the reader fails, and so
// does every later take. A stretch is therefore never read past the end of a
// source that cannot tell its length, nor past data that has stopped
// arriving.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

struct BlockReader {
    HostFile file;
    uint8_t* buffer;  // the caller's storage: capacity bytes
    uint32_t capacity;
    uint32_t at;         // next unread byte of the buffer
    uint32_t filled;     // bytes of the buffer that hold the stretch
    uint64_t unfetched;  // bytes of the stretch not yet asked of the host
    bool failed;         // the host stopped delivering before the stretch's end
};

// A reader of the next `length` bytes of the file, from where it stands,
// through `capacity` bytes of `buffer` (at least 16). Nothing is read yet.
BlockReader StartBlockReader(HostFile file, uint64_t length, uint8_t* buffer, uint32_t capacity);

// The next `count` bytes of the stretch, contiguous in the buffer and valid
// until the next take; null, with nothing taken, when fewer than `count`
// bytes of the stretch are left or the host stops delivering them, and
// when count is larger than the buffer.
const uint8_t* TakeBlockBytes(BlockReader& reader, uint32_t count);

// Passes over `count` bytes of the stretch: those in the buffer are
// dropped, the rest are read through (a stretch is read front to back, on
// files that cannot seek as well). False as TakeBlockBytes fails.
bool SkipBlockBytes(BlockReader& reader, uint64_t count);

// Bytes of the stretch not yet taken.
uint64_t BlockBytesLeft(const BlockReader& reader);

// Big-endian values from memory, for records taken whole.
inline uint32_t BE32At(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}
inline uint64_t BE64At(const uint8_t* bytes) { return (uint64_t(BE32At(bytes)) << 32) | BE32At(bytes + 4); }
