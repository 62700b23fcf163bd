#include "index/IndexAppend.h"

#include <cstdlib>

namespace {

constexpr uint32_t kFirstCapacity = 32;

// Capacity for at least `needed` entries: doubling, so that appending n
// entries one by one costs O(n) copying. needed never exceeds
// kMaxIndexedPackets, so neither the capacity nor its byte size can wrap a
// 32-bit size_t (2^26 entries of at most 16 bytes).
uint32_t GrownCapacity(uint32_t capacity, uint32_t needed) {
    uint32_t grown = capacity < kFirstCapacity ? kFirstCapacity : capacity;
    while (grown < needed) grown *= 2;
    return grown;
}

template <typename Entry>
bool Resize(Entry*& array, uint32_t capacity) {
    void* grown = std::realloc(array, size_t(capacity) * sizeof(Entry));
    if (grown == nullptr) return false;
    array = static_cast<Entry*>(grown);
    return true;
}

template <typename Entry>
bool Reserve(Entry*& array, uint32_t& capacity, uint32_t needed) {
    if (needed <= capacity) return true;
    if (needed > kMaxIndexedPackets) return false;
    const uint32_t grown = GrownCapacity(capacity, needed);
    if (!Resize(array, grown)) return false;
    capacity = grown;
    return true;
}

// The stretch arrays share one capacity, set once all have grown.
bool ReserveStretch(PacketIndex& index) {
    const uint32_t needed = index.stretchCount + 1;
    if (needed <= index.stretchCapacity) return true;
    if (needed > kMaxIndexedPackets) return false;
    const uint32_t grown = GrownCapacity(index.stretchCapacity, needed);
    if (!Resize(index.stretchOffsets, grown) || !Resize(index.stretchFirstPackets, grown)) return false;
    if (index.stretchGaps != nullptr && !Resize(index.stretchGaps, grown)) return false;
    index.stretchCapacity = grown;
    return true;
}

// The gaps are obtained when the first stretch needs one, zero for the
// stretches before it.
bool SetLastStretchGap(PacketIndex& index, uint16_t gap) {
    if (index.stretchGaps == nullptr) {
        if (gap == 0) return true;
        index.stretchGaps = static_cast<uint16_t*>(std::calloc(index.stretchCapacity, sizeof(uint16_t)));
        if (index.stretchGaps == nullptr) return false;
    }
    index.stretchGaps[index.stretchCount - 1] = gap;
    return true;
}

uint16_t LastStretchGap(const PacketIndex& index) {
    return index.stretchGaps != nullptr ? index.stretchGaps[index.stretchCount - 1] : 0;
}

bool AppendDuration(PacketIndex& index, uint32_t duration) {
    if (index.durationRunCount != 0 && index.durationRuns[index.durationRunCount - 1].duration == duration) {
        return true;
    }
    if (!Reserve(index.durationRuns, index.durationRunCapacity, index.durationRunCount + 1)) return false;
    index.durationRuns[index.durationRunCount++] = {index.indexedFrames, index.packetCount, duration};
    return true;
}

bool ConvertsDurations(const PacketIndex& index) {
    return index.mediaTimescale != 0 && index.sampleRate != 0 && index.mediaTimescale != index.sampleRate;
}

// The packet's duration in sample frames: the distance between the frames
// at which it starts and ends. The media time saturates rather than wraps,
// and a packet never lasts more than 32 bits of frames.
uint32_t DurationInFrames(PacketIndex& index, uint32_t duration) {
    if (!ConvertsDurations(index)) return duration;
    const uint64_t end =
        index.indexedMediaTime <= UINT64_MAX - duration ? index.indexedMediaTime + duration : UINT64_MAX;
    index.indexedMediaTime = end;
    const uint64_t endFrame = FrameAtMediaTime(index, end);
    if (endFrame <= index.indexedFrames) return 0;
    const uint64_t frames = endFrame - index.indexedFrames;
    return frames < UINT32_MAX ? uint32_t(frames) : UINT32_MAX;
}

}  // namespace

bool BeginStretch(PacketIndex& index, uint64_t offset) {
    if (!ReserveStretch(index)) return false;
    index.stretchOffsets[index.stretchCount] = offset;
    index.stretchFirstPackets[index.stretchCount] = index.packetCount;
    if (index.stretchGaps != nullptr) index.stretchGaps[index.stretchCount] = 0;
    ++index.stretchCount;
    index.stretchFill = 0;
    index.stretchEnd = offset;
    return true;
}

bool AppendPacket(PacketIndex& index, uint32_t size, uint32_t mediaDuration) {
    if (index.stretchCount == 0 || index.packetCount >= kMaxIndexedPackets ||
        index.narrowPacketSizes != nullptr) {
        return false;
    }
    if (index.stretchFill == kPacketsPerStretch && !BeginStretch(index, index.stretchEnd)) return false;
    if (!Reserve(index.packetSizes, index.packetCapacity, index.packetCount + 1)) return false;
    const uint64_t mediaTimeBefore = index.indexedMediaTime;
    const uint32_t duration = DurationInFrames(index, mediaDuration);
    if (!AppendDuration(index, duration)) {
        index.indexedMediaTime = mediaTimeBefore;
        return false;
    }
    index.packetSizes[index.packetCount++] = size;
    ++index.stretchFill;
    // An end past 2^64 cannot be a file position: what follows is unreachable.
    if (index.stretchEnd != kNoPosition) {
        index.stretchEnd = size < kNoPosition - index.stretchEnd ? index.stretchEnd + size : kNoPosition;
    }
    index.indexedFrames += duration;
    index.indexedBytes += size;
    return true;
}

bool AppendPacketAt(PacketIndex& index, uint64_t offset, uint32_t size, uint32_t mediaDuration) {
    const bool follows = index.stretchCount != 0 && index.stretchFill != 0 &&
                         index.stretchFill < kPacketsPerStretch && index.stretchEnd != kNoPosition &&
                         offset >= index.stretchEnd && offset - index.stretchEnd <= UINT16_MAX;
    if (follows) {
        const auto gap = uint16_t(offset - index.stretchEnd);
        if (index.stretchFill == 1 && !SetLastStretchGap(index, gap)) return false;
        if (gap == LastStretchGap(index)) {
            const uint64_t end = index.stretchEnd;
            index.stretchEnd = offset;
            if (AppendPacket(index, size, mediaDuration)) return true;
            index.stretchEnd = end;
            return false;
        }
    }
    return BeginStretch(index, offset) && AppendPacket(index, size, mediaDuration);
}

namespace {

// Sizes that all fit 16 bits move to an array of half the bytes; when it
// cannot be had, the sizes stay as they are.
void NarrowPacketSizes(PacketIndex& index) {
    if (index.packetCount == 0 || index.packetSizes == nullptr) return;
    for (uint32_t n = 0; n < index.packetCount; ++n) {
        if (index.packetSizes[n] > UINT16_MAX) return;
    }
    auto* narrow = static_cast<uint16_t*>(std::malloc(size_t(index.packetCount) * sizeof(uint16_t)));
    if (narrow == nullptr) return;
    for (uint32_t n = 0; n < index.packetCount; ++n) narrow[n] = uint16_t(index.packetSizes[n]);
    std::free(index.packetSizes);
    index.packetSizes = nullptr;
    index.packetCapacity = 0;
    index.narrowPacketSizes = narrow;
}

}  // namespace

void FitIndexToSize(PacketIndex& index) {
    if (index.packetCount != 0 && Resize(index.packetSizes, index.packetCount)) {
        index.packetCapacity = index.packetCount;
    }
    if (index.stretchCount != 0 && Resize(index.stretchOffsets, index.stretchCount) &&
        Resize(index.stretchFirstPackets, index.stretchCount) &&
        (index.stretchGaps == nullptr || Resize(index.stretchGaps, index.stretchCount))) {
        index.stretchCapacity = index.stretchCount;
    }
    if (index.durationRunCount != 0 && Resize(index.durationRuns, index.durationRunCount)) {
        index.durationRunCapacity = index.durationRunCount;
    }
    NarrowPacketSizes(index);
}

bool IndexHasRoomFor(const PacketIndex& index, uint64_t count) {
    return count <= kMaxIndexedPackets - index.packetCount;
}
