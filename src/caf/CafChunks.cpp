/*
 * Maps a CAF file by reading chunk headers in file order and noting where the bodies lie; of the
 * bodies, only that of 'desc' is read here. WalkCafChunks drives it: HasFileHeader leaves the file
 * at the first chunk, then each pass reads a header, records or skips the chunk and has
 * MoveToPosition go to the next one. The file's read position is shared by all these helpers, so
 * their order matters. The caller's layout is filled as the walk goes and keeps what was found
 * when the walk ends early.
 */
#include "caf/CafChunks.h"

#include "host/PluginGlobals.h"
#include "source/FilePrimitives.h"

namespace {

constexpr BoxTag kCaff = MakeTag("caff");
constexpr BoxTag kDesc = MakeTag("desc");
constexpr BoxTag kKuki = MakeTag("kuki");
constexpr BoxTag kPakt = MakeTag("pakt");
constexpr BoxTag kData = MakeTag("data");

constexpr uint16_t kCafVersion = 1;
constexpr uint32_t kDescriptionBytes = 32;
constexpr uint32_t kEditCountBytes = 4;
constexpr uint32_t kPacketTableHeaderBytes = 24;
constexpr int64_t kSizeUntilEnd = -1;

uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t LoadBE64(const uint8_t* p) { return (uint64_t(LoadBE32(p)) << 32) | LoadBE32(p + 4); }

struct ChunkHeader {
    BoxTag type;
    int64_t size;
};

// Leaves the file at the first byte of the chunk's body. The size is signed because -1 is a legal
// value for a last 'data' chunk.
bool ReadChunkHeader(HostFile file, ChunkHeader* chunk) {
    uint8_t bytes[kCafChunkHeaderBytes];
    if (ReadBytes(file, sizeof bytes, bytes) != sizeof bytes) return false;
    chunk->type = LoadBE32(bytes);
    chunk->size = int64_t(LoadBE64(bytes + 4));
    return true;
}

bool ReadDescription(HostFile file, CafDescription* description) {
    uint8_t bytes[kDescriptionBytes];
    if (ReadBytes(file, sizeof bytes, bytes) != sizeof bytes) return false;
    // The sample rate (bytes 0..7), format flags, channels and bits per
    // channel are not needed: the codec configuration states them.
    description->formatId = LoadBE32(bytes + 8);
    description->bytesPerPacket = LoadBE32(bytes + 16);
    description->framesPerPacket = LoadBE32(bytes + 20);
    return true;
}

// The seek to 0 makes the result independent of earlier reads. On success the file stands at byte
// 8, where the walk starts counting.
bool HasFileHeader(HostFile file) {
    uint8_t bytes[kCafFileHeaderBytes];
    if (hostServices->HostSeekFile(file, 0) == 0) return false;
    if (ReadBytes(file, sizeof bytes, bytes) != sizeof bytes) return false;
    return LoadBE32(bytes) == kCaff && ((bytes[4] << 8) | bytes[5]) == kCafVersion;
}

}  // namespace

bool MoveToPosition(HostFile file, uint32_t fileFlags, uint64_t position) {
    if (SeekOrReadForward(file, position) == 0) return true;
    if ((fileFlags & kFileFlagArriving) == 0) return false;
    const uint64_t current = FilePos(file);
    // A read can only go forward, and a current position past the target would make the
    // subtraction below wrap to a huge count.
    if (current == kNoPosition || current > position) return false;
    return ReadForward(file, position - current) == 0;
}

// At the top of each pass the file stands at `position`, the start of a chunk header. An empty
// chunk still advances it by 12 bytes, so the walk cannot stall.
ChunkWalkEnd WalkCafChunks(HostFile file, uint32_t fileFlags, CafLayout* layout) {
    *layout = CafLayout{};
    if (!HasFileHeader(file)) return ChunkWalkEnd::kIncomplete;
    const bool arriving = (fileFlags & kFileFlagArriving) != 0;
    const uint64_t fileEnd = hostServices->HostFilePosition(file, kPosFileEnd);
    uint64_t position = kCafFileHeaderBytes;
    for (;;) {
        if (fileEnd != kNoPosition && position >= fileEnd) return ChunkWalkEnd::kIncomplete;
        ChunkHeader chunk{};
        if (!ReadChunkHeader(file, &chunk)) return ChunkWalkEnd::kIncomplete;
        const uint64_t body = position + kCafChunkHeaderBytes;
        // An unknown file end gives all ones, so no chunk counts as cut. With the end at 100, a
        // header at 80 has its body at 92 and 8 bytes left; a header at 95 leaves 0.
        const uint64_t fileLeft = fileEnd == kNoPosition ? kNoPosition : fileEnd > body ? fileEnd - body : 0;
        const bool untilEnd = chunk.type == kData && chunk.size == kSizeUntilEnd;
        if (chunk.size < 0 && !untilEnd) return ChunkWalkEnd::kIncomplete;
        const uint64_t size = untilEnd ? kNoPosition : uint64_t(chunk.size);
        // Only the audio data and the packet table may be cut short: the
        // packets up to the cut play, and nothing can follow them.
        const bool cut = size > fileLeft;
        if (cut && chunk.type != kData && chunk.type != kPakt) return ChunkWalkEnd::kIncomplete;
        if (chunk.type == kDesc) {
            if (layout->described || position != kCafFileHeaderBytes || size < kDescriptionBytes ||
                !ReadDescription(file, &layout->description)) {
                return ChunkWalkEnd::kIncomplete;
            }
            layout->described = true;
            if (layout->description.formatId != MakeTag("alac")) return ChunkWalkEnd::kNotAlac;
        } else if (!layout->described) {
            return ChunkWalkEnd::kIncomplete;  // 'desc' comes first
        } else if (chunk.type == kKuki) {
            // The first cookie counts; later ones are passed over.
            if (!layout->cookie.present) layout->cookie = {body, size, true};
        } else if (chunk.type == kPakt) {
            const uint64_t held = cut ? fileLeft : size;
            if (held < kPacketTableHeaderBytes) return ChunkWalkEnd::kIncomplete;
            if (!layout->packetTable.present) layout->packetTable = {body, held, true};
            if (cut && !layout->hasData) return ChunkWalkEnd::kIncomplete;
        } else if (chunk.type == kData) {
            if (!layout->cookie.present || size < kEditCountBytes) return ChunkWalkEnd::kIncomplete;
            layout->hasData = true;
            layout->dataStart = body + kEditCountBytes;
            // With 1000 bytes stated and 600 left in the file, 600 are held and 596 are packets,
            // after the 4-byte edit count.
            const uint64_t held = size < fileLeft ? size : fileLeft;
            layout->dataBytes = held == kNoPosition      ? kNoPosition
                                : held > kEditCountBytes ? held - kEditCountBytes
                                                         : 0;
            if (layout->packetTable.present) return ChunkWalkEnd::kComplete;
            if (arriving) return ChunkWalkEnd::kTableAfterData;
            // Nothing can follow a chunk that runs to the end of the file.
            if (untilEnd || cut) return ChunkWalkEnd::kIncomplete;
        }
        if (layout->packetTable.present && layout->hasData) return ChunkWalkEnd::kComplete;
        // Keeps the sum below from wrapping to an earlier position.
        if (size > kNoPosition - body) return ChunkWalkEnd::kIncomplete;
        position = body + size;
        if (!MoveToPosition(file, fileFlags, position)) return ChunkWalkEnd::kIncomplete;
    }
}
