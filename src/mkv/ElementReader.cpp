/*
 * Reads element heads and bytes from a host file through a BlockReader laid over a stretch, the
 * run of file bytes it may fetch. A buffered reader opens one stretch up to the limit and replaces
 * it only when a long pass seeks. An exact reader starts with an empty stretch and opens a new one
 * for just the bytes a take lacks. Whenever the block is replaced, stretchEnd has to be set to
 * match it.
 */
#include "mkv/ElementReader.h"

#include "mkv/Ebml.h"
#include "source/FilePrimitives.h"

namespace {

uint64_t StretchLength(uint64_t position, uint64_t limit) {
    // Runs up to the sentinel itself, so position plus this length cannot wrap.
    if (limit == kUnknownElementSize) return kUnknownElementSize - position;
    return limit > position ? limit - position : 0;
}

// A variable-length integer taken from the reader, its first byte first.
HeadRead TakeVint(ElementReader& reader, bool keepMarker, uint32_t maxLength, uint64_t* value, bool* allOnes,
                  bool atElementStart) {
    const uint8_t* first = TakeElementBytes(reader, 1);
    if (first == nullptr) {
        // Running out counts as a clean end only before an element's first byte and without a read
        // failure; a head broken off later is short.
        const bool nothingLeft = BlockBytesLeft(reader.block) == 0 && !ReaderFailed(reader);
        return atElementStart && nothingLeft ? HeadRead::kEnd : HeadRead::kShort;
    }
    // Copied out at once, since the next take may refill the buffer that first points into.
    const uint8_t firstByte = *first;
    const uint32_t length = VintLength(firstByte);
    if (length == 0 || length > maxLength) return HeadRead::kBad;
    uint8_t bytes[8] = {firstByte};
    if (length > 1) {
        const uint8_t* rest = TakeElementBytes(reader, length - 1);
        if (rest == nullptr) return HeadRead::kShort;
        for (uint32_t i = 1; i < length; ++i) bytes[i] = rest[i - 1];
    }
    // IDs keep the marker so they compare equal to the ebml constants; a size drops it, so 0x82
    // means 2.
    if (keepMarker) {
        *value = UnsignedValue(bytes, length);
        *allOnes = false;
    } else {
        *value = VintValue(bytes, length, allOnes);
    }
    return HeadRead::kRead;
}

}  // namespace

ElementReader StartElementReader(HostFile file, uint64_t position, uint64_t limit, uint8_t* buffer,
                                 uint32_t capacity, bool seekable) {
    ElementReader reader{};
    reader.file = file;
    reader.block = StartBlockReader(file, StretchLength(position, limit), buffer, capacity);
    reader.stretchStart = position;
    reader.stretchEnd = position + StretchLength(position, limit);
    reader.limit = limit;
    // A seek lays a new stretch of limit - position bytes, which needs a known limit.
    reader.seekable = seekable && limit != kUnknownElementSize;
    return reader;
}

ElementReader StartExactElementReader(HostFile file, uint64_t position, uint64_t limit, uint8_t* buffer,
                                      uint32_t capacity) {
    ElementReader reader = StartElementReader(file, position, limit, buffer, capacity, false);
    // Nothing is asked of the host until a take says how much.
    reader.block = StartBlockReader(file, 0, buffer, capacity);
    reader.stretchEnd = position;
    reader.exact = true;
    return reader;
}

HeadRead ReadElementHeadByFields(ElementReader& reader, ElementHead* head) {
    head->start = ReaderPosition(reader);
    uint64_t id = 0, size = 0;
    bool unknown = false;
    HeadRead read = TakeVint(reader, true, 4, &id, &unknown, true);
    if (read != HeadRead::kRead) return read;
    read = TakeVint(reader, false, 8, &size, &unknown, false);
    if (read != HeadRead::kRead) return read;
    head->id = uint32_t(id);
    // Only all-ones value bits mean unknown: 0xFF does, while 0x40 0x7F is a real size of 127.
    head->size = unknown ? kUnknownElementSize : size;
    head->dataStart = ReaderPosition(reader);
    return HeadRead::kRead;
}

const uint8_t* TakeElementBytes(ElementReader& reader, uint32_t count) {
    if (reader.exact && reader.block.filled - reader.block.at < count && !reader.block.failed) {
        // A stretch of exactly the bytes taken; those left over are kept.
        const uint64_t here = ReaderPosition(reader);
        // With 1 byte held and 3 asked for, 2 are wanted: the held byte moves to the front and the
        // new stretch is 3 long. If the limit leaves fewer than 2, the take fails before the host
        // is asked.
        const uint32_t kept = reader.block.filled - reader.block.at;
        const uint64_t wanted = StretchLength(here + kept, reader.limit) < count - kept ? 0 : count - kept;
        if (wanted == 0 || count > reader.block.capacity) return nullptr;
        for (uint32_t i = 0; i < kept; ++i) reader.block.buffer[i] = reader.block.buffer[reader.block.at + i];
        BlockReader fresh =
            StartBlockReader(reader.file, kept + wanted, reader.block.buffer, reader.block.capacity);
        // Marks the kept bytes as already fetched, leaving only the wanted ones to be read.
        fresh.filled = kept;
        fresh.unfetched = wanted;
        reader.block = fresh;
        reader.stretchEnd = here + kept + wanted;
    }
    return TakeBlockBytes(reader.block, count);
}

bool AdvanceReaderBeyondBuffer(ElementReader& reader, uint64_t position) {
    const uint64_t here = ReaderPosition(reader);
    if (position < here) return false;
    // Refused before anything moves, so the reader still stands at its old position.
    if (reader.limit != kUnknownElementSize && position > reader.limit) return false;
    const uint64_t distance = position - here;
    const uint32_t buffered = reader.block.filled - reader.block.at;
    if (reader.exact) {
        // Read through, the bytes held first; nothing beyond `position`.
        if (reader.block.failed || ReadForward(reader.file, distance - buffered) != 0) return false;
        reader.block = StartBlockReader(reader.file, 0, reader.block.buffer, reader.block.capacity);
        reader.stretchEnd = position;
        return true;
    }
    // Reading through what the buffer does not hold costs a copy of every
    // byte; past a buffer's worth one seek and a fresh read cost less.
    if (!reader.seekable || distance <= uint64_t(buffered) + reader.block.capacity) {
        return SkipBlockBytes(reader.block, distance);
    }
    if (reader.block.failed || SeekOrReadForward(reader.file, position) != 0) return false;
    reader.block =
        StartBlockReader(reader.file, reader.limit - position, reader.block.buffer, reader.block.capacity);
    reader.stretchStart = position;
    reader.stretchEnd = reader.limit;
    return true;
}
