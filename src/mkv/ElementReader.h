// Elements of a Matroska file read front to back through one BlockReader:
// heads and small values are taken from memory, so a stretch of many small
// elements costs one host read per buffer of bytes. A long pass over data
// (a frame, a Cues element) seeks instead of reading through, where the
// source can seek and its end is known.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "mkv/Ebml.h"
#include "source/BlockReader.h"

// An element's ID and data size, and where it lies. size is
// kUnknownElementSize for an element of unknown size.
struct ElementHead {
    uint32_t id;
    uint64_t size;
    uint64_t start;      // file position of the ID's first byte
    uint64_t dataStart;  // file position of the data's first byte
};

enum class HeadRead {
    kRead,
    kEnd,    // no byte left before the reader's limit
    kShort,  // the head is cut by the limit or the host stopped delivering
    kBad,    // an ID or size that is not a variable-length integer, an ID over 4 bytes
};

struct ElementReader {
    HostFile file;
    BlockReader block;
    uint64_t stretchStart;  // file position where the block reader began
    uint64_t stretchEnd;    // stretchStart plus the block reader's length
    uint64_t limit;         // no byte at or beyond it is read; kUnknownElementSize: none known
    bool seekable;          // long passes over data may seek
    // Each take asks the host for exactly its bytes, none ahead: for a
    // source that cannot seek, whose bytes are gone once read.
    bool exact;
};

// A reader from `position`, where the file stands, up to `limit` (not
// included; kUnknownElementSize on a source that cannot tell its end),
// through the caller's buffer (at least 16 bytes). Long passes seek only
// when `seekable` and the limit is known.
ElementReader StartElementReader(HostFile file, uint64_t position, uint64_t limit, uint8_t* buffer,
                                 uint32_t capacity, bool seekable);
// The same reading no byte ahead of what is taken, and passing over data by
// reading it: for a source that cannot seek.
ElementReader StartExactElementReader(HostFile file, uint64_t position, uint64_t limit, uint8_t* buffer,
                                      uint32_t capacity);

// File position of the next byte to be taken.
inline uint64_t ReaderPosition(const ElementReader& reader) {
    return reader.stretchEnd - (reader.block.unfetched + (reader.block.filled - reader.block.at));
}

// The head read field by field through the block reader: ReadElementHead
// when the buffer does not hold a whole head.
HeadRead ReadElementHeadByFields(ElementReader& reader, ElementHead* head);

// The next count bytes (at most the buffer's capacity), valid until the
// next take; null when they are not all there before the limit.
const uint8_t* TakeElementBytes(ElementReader& reader, uint32_t count);

// The next count bytes when the buffer holds them already, without taking
// them (null when it does not: TakeElementBytes then reads on); for fields
// of many small elements read from memory in one go.
inline const uint8_t* PeekBufferedBytes(const ElementReader& reader, uint32_t count) {
    return !reader.exact && reader.block.filled - reader.block.at >= count
               ? reader.block.buffer + reader.block.at
               : nullptr;
}
// Takes count bytes that PeekBufferedBytes showed.
inline void DropBufferedBytes(ElementReader& reader, uint32_t count) { reader.block.at += count; }

// Reads the head of the element at the reader's position. Most heads lie
// whole in the buffer and are read from memory in one go, here.
inline HeadRead ReadElementHead(ElementReader& reader, ElementHead* head) {
    const uint8_t* p = PeekBufferedBytes(reader, kMaxElementHeadBytes);
    if (p == nullptr) return ReadElementHeadByFields(reader, head);
    head->start = ReaderPosition(reader);
    const uint32_t idLength = VintLength(p[0]);
    if (idLength == 0 || idLength > 4) return HeadRead::kBad;
    const uint32_t sizeLength = VintLength(p[idLength]);
    if (sizeLength == 0) return HeadRead::kBad;
    bool unknown = false;
    const uint64_t size = VintValue(p + idLength, sizeLength, &unknown);
    head->id = uint32_t(UnsignedValue(p, idLength));
    head->size = unknown ? kUnknownElementSize : size;
    DropBufferedBytes(reader, idLength + sizeLength);
    head->dataStart = head->start + idLength + sizeLength;
    return HeadRead::kRead;
}

// AdvanceReaderTo beyond the bytes the buffer holds.
bool AdvanceReaderBeyondBuffer(ElementReader& reader, uint64_t position);

// Moves the reader forward to `position` (at or after where it stands and
// at most the limit); false when it cannot get there. A long way forward
// seeks where allowed, and the reading starts again from there.
inline bool AdvanceReaderTo(ElementReader& reader, uint64_t position) {
    const uint64_t here = ReaderPosition(reader);
    if (position >= here && position - here <= reader.block.filled - reader.block.at) {
        reader.block.at += uint32_t(position - here);
        return true;
    }
    return AdvanceReaderBeyondBuffer(reader, position);
}

// True once the host has stopped delivering the stretch.
inline bool ReaderFailed(const ElementReader& reader) { return reader.block.failed; }
