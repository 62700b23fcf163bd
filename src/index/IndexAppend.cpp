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

// The two stretch arrays share one capacity, set once both have grown.
bool ReserveStretch(StreamRecord& record) {
    const uint32_t needed = record.stretchCount + 1;
    if (needed <= record.stretchCapacity) return true;
    if (needed > kMaxIndexedPackets) return false;
    const uint32_t grown = GrownCapacity(record.stretchCapacity, needed);
    if (!Resize(record.stretchOffsets, grown) || !Resize(record.stretchFirstPackets, grown)) return false;
    record.stretchCapacity = grown;
    return true;
}

bool AppendDuration(StreamRecord& record, uint32_t duration) {
    if (record.durationRunCount != 0 &&
        record.durationRuns[record.durationRunCount - 1].duration == duration) {
        return true;
    }
    if (!Reserve(record.durationRuns, record.durationRunCapacity, record.durationRunCount + 1)) return false;
    record.durationRuns[record.durationRunCount++] = {record.indexedFrames, record.packetCount, duration};
    return true;
}

bool ConvertsDurations(const StreamRecord& record) {
    return record.mediaTimescale != 0 && record.sampleRate != 0 && record.mediaTimescale != record.sampleRate;
}

// The sample frame nearest media time t; t / timescale and the remainder
// are scaled apart so that nothing wraps (remainder * rate < 2^64).
uint64_t FrameAtMediaTime(const StreamRecord& record, uint64_t t) {
    const uint64_t scale = record.mediaTimescale;
    const uint64_t whole = t / scale;
    const uint64_t part = ((t % scale) * record.sampleRate + scale / 2) / scale;
    if (whole > (UINT64_MAX - part) / record.sampleRate) return UINT64_MAX;
    return whole * record.sampleRate + part;
}

// The packet's duration in sample frames: the distance between the frames
// at which it starts and ends. The media time saturates rather than wraps,
// and a packet never lasts more than 32 bits of frames.
uint32_t DurationInFrames(StreamRecord& record, uint32_t duration) {
    if (!ConvertsDurations(record)) return duration;
    const uint64_t end =
        record.indexedMediaTime <= UINT64_MAX - duration ? record.indexedMediaTime + duration : UINT64_MAX;
    record.indexedMediaTime = end;
    const uint64_t endFrame = FrameAtMediaTime(record, end);
    if (endFrame <= record.indexedFrames) return 0;
    const uint64_t frames = endFrame - record.indexedFrames;
    return frames < UINT32_MAX ? uint32_t(frames) : UINT32_MAX;
}

}  // namespace

bool BeginStretch(StreamRecord& record, uint64_t offset) {
    if (!ReserveStretch(record)) return false;
    record.stretchOffsets[record.stretchCount] = offset;
    record.stretchFirstPackets[record.stretchCount] = record.packetCount;
    ++record.stretchCount;
    record.stretchFill = 0;
    record.stretchEnd = offset;
    return true;
}

bool AppendPacket(StreamRecord& record, uint32_t size, uint32_t mediaDuration) {
    if (record.stretchCount == 0 || record.packetCount >= kMaxIndexedPackets ||
        record.narrowPacketSizes != nullptr) {
        return false;
    }
    if (record.stretchFill == kPacketsPerStretch && !BeginStretch(record, record.stretchEnd)) return false;
    if (!Reserve(record.packetSizes, record.packetCapacity, record.packetCount + 1)) return false;
    const uint64_t mediaTimeBefore = record.indexedMediaTime;
    const uint32_t duration = DurationInFrames(record, mediaDuration);
    if (!AppendDuration(record, duration)) {
        record.indexedMediaTime = mediaTimeBefore;
        return false;
    }
    record.packetSizes[record.packetCount++] = size;
    ++record.stretchFill;
    // An end past 2^64 cannot be a file position: what follows is unreachable.
    if (record.stretchEnd != kNoOffset) {
        record.stretchEnd = size < kNoOffset - record.stretchEnd ? record.stretchEnd + size : kNoOffset;
    }
    record.indexedFrames += duration;
    record.indexedBytes += size;
    return true;
}

namespace {

// Sizes that all fit 16 bits move to an array of half the bytes; when it
// cannot be had, the sizes stay as they are.
void NarrowPacketSizes(StreamRecord& record) {
    if (record.packetCount == 0 || record.packetSizes == nullptr) return;
    for (uint32_t n = 0; n < record.packetCount; ++n) {
        if (record.packetSizes[n] > UINT16_MAX) return;
    }
    auto* narrow = static_cast<uint16_t*>(std::malloc(size_t(record.packetCount) * sizeof(uint16_t)));
    if (narrow == nullptr) return;
    for (uint32_t n = 0; n < record.packetCount; ++n) narrow[n] = uint16_t(record.packetSizes[n]);
    std::free(record.packetSizes);
    record.packetSizes = nullptr;
    record.packetCapacity = 0;
    record.narrowPacketSizes = narrow;
}

}  // namespace

void FitIndexToSize(StreamRecord& record) {
    if (record.packetCount != 0 && Resize(record.packetSizes, record.packetCount)) {
        record.packetCapacity = record.packetCount;
    }
    if (record.stretchCount != 0 && Resize(record.stretchOffsets, record.stretchCount) &&
        Resize(record.stretchFirstPackets, record.stretchCount)) {
        record.stretchCapacity = record.stretchCount;
    }
    if (record.durationRunCount != 0 && Resize(record.durationRuns, record.durationRunCount)) {
        record.durationRunCapacity = record.durationRunCount;
    }
    NarrowPacketSizes(record);
}

bool IndexHasRoomFor(const StreamRecord& record, uint64_t count) {
    return count <= kMaxIndexedPackets - record.packetCount;
}
