#include "caf/CafReader.h"

#include <cstdlib>
#include <cstring>

#include "alac/FrameLength.h"
#include "caf/CafChunks.h"
#include "caf/PacketTable.h"
#include "host/PluginGlobals.h"
#include "index/IndexAppend.h"
#include "source/FilePrimitives.h"

namespace {

// The configuration is a 24-byte record, bare or behind 'frma' and 'alac'
// headers, perhaps followed by a channel layout and a terminator: a few
// dozen bytes. Only so many of a larger cookie are kept, on every source.
constexpr uint32_t kMaxCookieBytes = 64u << 10;
// Enough of a frame for its first element's header.
constexpr uint32_t kFrameHeadBytes = 8;

bool ReadCookie(HostFile file, uint32_t fileFlags, const ChunkSpan& cookie, ContainerTrack& track) {
    const uint32_t size = cookie.size < kMaxCookieBytes ? uint32_t(cookie.size) : kMaxCookieBytes;
    if (size == 0 || !MoveToPosition(file, fileFlags, cookie.start)) return false;
    track.configBytes = static_cast<uint8_t*>(std::malloc(size));
    if (track.configBytes == nullptr) return false;
    track.configSize = size;
    // A configuration with bytes missing would be read as zeros: refused.
    return ReadBytes(file, size, track.configBytes) == size;
}

// The frames the last packet's frame says it holds; its indexed duration
// when it does not say or cannot be read. A complete file only: the last
// packet of a file still arriving is not there yet.
uint64_t LastFrameLength(HostFile file, const PacketIndex& index, uint32_t duration) {
    const uint64_t offset = GetPacketOffset(index, index.packetCount - 1);
    if (offset == kNoPosition || SeekOrReadForward(file, offset) != 0) return duration;
    uint8_t head[kFrameHeadBytes];
    uint32_t indexedDuration = 0, size = 0;
    if (!GetPacketInfo(index, index.packetCount - 1, &indexedDuration, &size)) return duration;
    const uint32_t want = size < kFrameHeadBytes ? size : kFrameHeadBytes;
    const uint32_t got = ReadBytes(file, want, head);
    return StatedFrameLength(head, got <= want ? got : 0, duration);
}

// The frames the table marks as not to be heard: the first `priming` and
// the last `remainder` of the stated packets, and any the valid frame count
// leaves over at the end (writers that do not record a short last packet as
// remainder still count its frames right). Counts that do not fit the
// indexed frames are damage and are not applied; the remainder belongs to
// the last stated packet, so it is applied only when every stated packet
// was indexed. The last frame may itself say it is short (a writer that
// records neither).
void MarkUnplayedFrames(HostFile file, uint32_t fileFlags, const PacketTableRead& table, PacketIndex& index) {
    const uint64_t total = index.indexedFrames;
    const uint64_t stated = table.header.primingFrames > 0 ? uint64_t(table.header.primingFrames) : 0;
    const uint64_t priming = stated < total ? stated : 0;
    uint64_t end = total;
    if (table.whole) {
        const uint64_t remainder =
            table.header.remainderFrames > 0 ? uint64_t(table.header.remainderFrames) : 0;
        if (remainder < total - priming) end = total - remainder;
        const int64_t valid = table.header.validFrames;
        if (valid > 0 && uint64_t(valid) < end - priming) end = priming + uint64_t(valid);
    }
    if ((fileFlags & kFileFlagArriving) == 0) {
        uint32_t duration = 0, size = 0;
        GetPacketInfo(index, index.packetCount - 1, &duration, &size);
        const uint64_t lastStart = GetPacketStartFrame(index, index.packetCount - 1);
        const uint64_t lastEnd = lastStart + LastFrameLength(file, index, duration);
        if (lastEnd > priming && lastEnd < end) end = lastEnd;
    }
    index.playedStart = priming;
    index.playedEnd = end;
}

uint32_t ErrorOf(ChunkWalkEnd end) {
    switch (end) {
        case ChunkWalkEnd::kComplete: return kHostOk;
        case ChunkWalkEnd::kTableAfterData: return kHostErrorMediaFirst;
        case ChunkWalkEnd::kNotAlac:
        case ChunkWalkEnd::kIncomplete: break;
    }
    return kHostErrorFileFormat;
}

// On a file still arriving, a first packet whose data is not there yet is
// sought by the decode procedure, which waits for it.
bool PositionAtFirstPacket(HostFile file, const PacketIndex& index) {
    const uint64_t first = GetPacketOffset(index, 0);
    return NotYetArrived(file, first) || SeekOrReadForward(file, first) == 0;
}

uint32_t IndexFile(HostFile file, uint32_t fileFlags, ContainerTrack& track) {
    CafLayout layout{};
    const uint32_t error = ErrorOf(WalkCafChunks(file, fileFlags, &layout));
    if (error != kHostOk) return error;
    if (!ReadCookie(file, fileFlags, layout.cookie, track)) return kHostErrorFileFormat;
    PacketTableRead table{};
    PacketIndex& index = track.index;
    if (!ReadPacketTable(file, fileFlags, layout, index, &table)) return kHostErrorFileFormat;
    // No packet that can be reached: nothing to play.
    if (index.packetCount == 0 || index.indexedFrames == 0) return kHostErrorFileFormat;
    FitIndexToSize(index);
    MarkUnplayedFrames(file, fileFlags, table, index);
    return PositionAtFirstPacket(file, index) ? kHostOk : kHostErrorFileFormat;
}

}  // namespace

bool IsCafHeader(const uint8_t* bytes, uint32_t size) {
    return size >= 4 && std::memcmp(bytes, "caff", 4) == 0;
}

uint32_t OpenCafTrack(HostFile file, ContainerTrack* track) {
    *track = ContainerTrack{};
    track->fileFlags = hostServices->HostFileFlags(file);
    const uint32_t error = IndexFile(file, track->fileFlags, *track);
    if (error != kHostOk) ReleaseContainerTrack(*track);
    return error;
}
