#include "caf/PacketTable.h"

#include <cstdlib>

#include "host/PluginGlobals.h"
#include "index/IndexAppend.h"
#include "source/FilePrimitives.h"

namespace {

constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kLargestBlock = 64u << 10;
// 64 bits are ten groups of 7; a longer number is damage, even one whose
// leading groups are all zero.
constexpr uint32_t kLongestNumberBytes = 10;
// Packets of a constant size in audio data whose end is not known (a data
// chunk to the end of the file, or any data chunk on a source that cannot
// tell its length, whose stated size nothing checks): days of audio in
// packets of 4096 sample frames.
constexpr uint64_t kMaxPacketsOfUnboundedData = 1u << 22;

uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t LoadBE64(const uint8_t* p) { return (uint64_t(LoadBE32(p)) << 32) | LoadBE32(p + 4); }

// The table's descriptions, read from the file a block at a time. The
// table's bytes are its stated size (of which a source that cannot tell its
// length may hold fewer: a short read ends them).
struct NumberReader {
    HostFile file;
    uint8_t* block;
    uint32_t blockSize;
    uint64_t unread;  // table bytes not read from the file yet
    uint32_t held = 0;
    uint32_t at = 0;

    bool Refill() {
        if (unread == 0) return false;
        const uint32_t request = unread < blockSize ? uint32_t(unread) : blockSize;
        const uint32_t got = ReadBytes(file, request, block);
        if (got == 0 || got > request) {
            unread = 0;
            return false;
        }
        unread = got < request ? 0 : unread - got;
        held = got;
        at = 0;
        return true;
    }

    // A variable-length number: 7 bits a byte, most significant first, the
    // top bit set on every byte but the last.
    bool Next(uint64_t* value) {
        uint64_t v = 0;
        for (uint32_t length = 1;; ++length) {
            if (at == held && !Refill()) return false;
            const uint8_t byte = block[at++];
            if (length > kLongestNumberBytes || (v >> 57) != 0) return false;
            v = (v << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) break;
        }
        *value = v;
        return true;
    }
};

PacketTableHeader ParseHeader(const uint8_t* bytes) {
    return {int64_t(LoadBE64(bytes)), int64_t(LoadBE64(bytes + 8)), int32_t(LoadBE32(bytes + 16)),
            int32_t(LoadBE32(bytes + 20))};
}

// Bytes of packets the data can hold: bounded by the chunk and by the file.
uint64_t PacketBytesAvailable(HostFile file, const CafLayout& layout) {
    const uint64_t fileEnd = hostServices->HostFilePosition(file, kPosFileEnd);
    uint64_t available = layout.dataBytes;
    if (fileEnd != kNoPosition) {
        const uint64_t inFile = fileEnd > layout.dataStart ? fileEnd - layout.dataStart : 0;
        if (inFile < available) available = inFile;
    }
    return available;
}

}  // namespace

bool ReadPacketTable(HostFile file, uint32_t fileFlags, const CafLayout& layout, PacketIndex& index,
                     PacketTableRead* read) {
    *read = PacketTableRead{};
    if (!MoveToPosition(file, fileFlags, layout.packetTable.start)) return false;
    uint8_t headerBytes[kHeaderBytes];
    if (ReadBytes(file, kHeaderBytes, headerBytes) != kHeaderBytes) return true;
    read->header = ParseHeader(headerBytes);
    if (read->header.packets <= 0) {
        read->whole = read->header.packets == 0;
        return true;
    }
    const CafDescription& description = layout.description;
    const uint64_t stated = uint64_t(read->header.packets);
    // More packets than the index holds cannot all play; the rest of the
    // stream ends where the index does.
    uint64_t packets = IndexHasRoomFor(index, stated) ? stated : kMaxIndexedPackets - index.packetCount;
    const uint64_t available = PacketBytesAvailable(file, layout);
    const bool described = description.bytesPerPacket == 0 || description.framesPerPacket == 0;
    if (!described) {
        // Descriptions of no bytes: the count is bounded by the packets the
        // data holds, and where that is not known, as the tables of such a
        // source are in MP4.
        uint64_t fit =
            available == kNoPosition ? kMaxPacketsOfUnboundedData : available / description.bytesPerPacket;
        const bool fileEndKnown = hostServices->HostFilePosition(file, kPosFileEnd) != kNoPosition;
        if (!fileEndKnown && fit > kMaxPacketsOfUnboundedData) fit = kMaxPacketsOfUnboundedData;
        if (fit < packets) packets = fit;
    }

    const uint64_t tableBytes = layout.packetTable.size - kHeaderBytes;
    const uint32_t blockSize = tableBytes < kLargestBlock ? uint32_t(tableBytes) : kLargestBlock;
    NumberReader numbers{file, nullptr, blockSize, tableBytes};
    if (described && blockSize != 0) {
        numbers.block = static_cast<uint8_t*>(std::malloc(blockSize));
        if (numbers.block == nullptr) return false;
    }
    if (!BeginStretch(index, layout.dataStart)) {
        std::free(numbers.block);
        return false;
    }
    bool ok = true;
    uint64_t used = 0;  // bytes of the packets indexed
    uint64_t n = 0;
    for (; n < packets; ++n) {
        uint64_t size = description.bytesPerPacket;
        uint64_t frames = description.framesPerPacket;
        if (size == 0 && !numbers.Next(&size)) break;
        if (frames == 0 && !numbers.Next(&frames)) break;
        if (size > UINT32_MAX || frames > UINT32_MAX || size > available - used) break;
        if (!AppendPacket(index, uint32_t(size), uint32_t(frames))) {
            ok = false;
            break;
        }
        used += size;
    }
    std::free(numbers.block);
    read->whole = ok && n == stated;
    return ok;
}
