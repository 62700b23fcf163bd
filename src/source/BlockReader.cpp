#include "source/BlockReader.h"

#include <cstring>

#include "host/PluginGlobals.h"

namespace {

// Moves the unread bytes to the front and fills the rest of the buffer with
// as much of the stretch as fits. The host is asked for no more than the
// stretch holds, however often it delivers less than asked.
void Refill(BlockReader& reader) {
    const uint32_t kept = reader.filled - reader.at;
    // The two ranges may overlap, hence memmove. With capacity 16, at 12 and filled 16, the last 4
    // bytes move to the front and up to 12 new ones follow.
    if (kept != 0 && reader.at != 0) std::memmove(reader.buffer, reader.buffer + reader.at, kept);
    reader.at = 0;
    reader.filled = kept;
    const uint64_t room = reader.capacity - kept;
    uint32_t request = uint32_t(reader.unfetched < room ? reader.unfetched : room);
    while (request != 0 && !reader.failed) {
        const uint32_t got = hostServices->HostReadFile(reader.file, reader.buffer + reader.filled, request);
        if (got == 0 || got > request) {
            reader.failed = true;
            break;
        }
        reader.filled += got;
        reader.unfetched -= got;
        request -= got;
    }
}

}  // namespace

BlockReader StartBlockReader(HostFile file, uint64_t length, uint8_t* buffer, uint32_t capacity) {
    return BlockReader{file, buffer, capacity, 0, 0, length, false};
}

const uint8_t* TakeBlockBytes(BlockReader& reader, uint32_t count) {
    if (count > reader.capacity) return nullptr;
    if (reader.filled - reader.at < count) {
        // Refused before Refill, so a take longer than the stretch costs no host read.
        if (reader.failed || uint64_t(count) > BlockBytesLeft(reader)) return nullptr;
        Refill(reader);
        // The count fits both buffer and stretch, so only a host failure leaves too few bytes
        // here; they stay unread.
        if (reader.filled - reader.at < count) return nullptr;
    }
    const uint8_t* bytes = reader.buffer + reader.at;
    reader.at += count;
    return bytes;
}

bool SkipBlockBytes(BlockReader& reader, uint64_t count) {
    if (count > BlockBytesLeft(reader)) return false;
    for (;;) {
        const uint32_t inBuffer = reader.filled - reader.at;
        if (count <= inBuffer) {
            reader.at += uint32_t(count);
            return true;
        }
        // Skipping 40 with 6 unread in a 16-byte buffer drops 6, 16 and 16, then takes 2 from the
        // last refill.
        count -= inBuffer;
        reader.at = reader.filled;
        if (reader.failed) return false;
        Refill(reader);
        if (reader.filled == 0) return false;
    }
}

uint64_t BlockBytesLeft(const BlockReader& reader) { return reader.unfetched + (reader.filled - reader.at); }
