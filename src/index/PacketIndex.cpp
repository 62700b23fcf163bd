#include "index/PacketIndex.h"

#include <cstdlib>

namespace {

// The last entry of a sorted array of count first packets whose first
// packet is at most n; the cursor is tried first, then its successor, so a
// walk through the packets costs O(1) per packet.
template <typename FirstOf>
uint32_t FindEntry(uint32_t count, uint32_t& cursor, uint32_t n, FirstOf firstOf) {
    auto holds = [&](uint32_t e) { return firstOf(e) <= n && (e + 1 == count || firstOf(e + 1) > n); };
    if (cursor < count && holds(cursor)) return cursor;
    if (cursor + 1 < count && holds(cursor + 1)) return ++cursor;
    uint32_t low = 0;
    uint32_t high = count;  // firstOf(low) <= n < firstOf(high)
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        if (firstOf(middle) <= n) {
            low = middle;
        } else {
            high = middle;
        }
    }
    cursor = low;
    return low;
}

uint32_t DurationRunOf(const PacketIndex& index, uint32_t n) {
    return FindEntry(index.durationRunCount, index.durationCursor, n,
                     [&](uint32_t r) { return index.durationRuns[r].firstPacket; });
}

uint32_t StretchOf(const PacketIndex& index, uint32_t n) {
    return FindEntry(index.stretchCount, index.stretchCursor, n,
                     [&](uint32_t s) { return index.stretchFirstPackets[s]; });
}

uint32_t PacketsOfRun(const PacketIndex& index, uint32_t r) {
    const uint32_t end =
        r + 1 < index.durationRunCount ? index.durationRuns[r + 1].firstPacket : index.packetCount;
    return end - index.durationRuns[r].firstPacket;
}

// The packet holding sample frame target and the frame it starts at; false
// when the target lies at or beyond the end of the indexed packets. Runs of
// packets that last no time hold no frame.
bool FindPacketOfFrame(const PacketIndex& index, uint64_t target, uint32_t* packet, uint64_t* start) {
    if (index.durationRunCount == 0 || target >= index.indexedFrames) return false;
    uint32_t low = 0;
    uint32_t high = index.durationRunCount;  // firstFrame(low) <= target < firstFrame(high)
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        if (index.durationRuns[middle].firstFrame <= target) {
            low = middle;
        } else {
            high = middle;
        }
    }
    const DurationRun& run = index.durationRuns[low];
    if (run.duration == 0) return false;
    const uint64_t within = (target - run.firstFrame) / run.duration;
    if (within >= PacketsOfRun(index, low)) return false;
    *packet = run.firstPacket + uint32_t(within);
    *start = run.firstFrame + within * run.duration;
    return true;
}

uint32_t PacketSize(const PacketIndex& index, uint32_t n) {
    return index.narrowPacketSizes != nullptr ? index.narrowPacketSizes[n] : index.packetSizes[n];
}

// The indexed frame after the last played one.
uint64_t PlayedEndFrame(const PacketIndex& index) {
    return index.playedEnd < index.indexedFrames ? index.playedEnd : index.indexedFrames;
}

}  // namespace

void ReleasePacketIndex(PacketIndex& index) {
    std::free(index.packetSizes);
    std::free(index.narrowPacketSizes);
    std::free(index.stretchOffsets);
    std::free(index.stretchFirstPackets);
    std::free(index.stretchGaps);
    std::free(index.durationRuns);
    index = PacketIndex{};
}

bool GetPacketInfo(const PacketIndex& index, uint32_t n, uint32_t* duration, uint32_t* size) {
    if (n >= index.packetCount || index.durationRunCount == 0) return false;
    *duration = index.durationRuns[DurationRunOf(index, n)].duration;
    *size = PacketSize(index, n);
    return true;
}

uint64_t GetPacketStartFrame(const PacketIndex& index, uint32_t n) {
    if (n >= index.packetCount || index.durationRunCount == 0) return index.indexedFrames;
    const DurationRun& run = index.durationRuns[DurationRunOf(index, n)];
    return run.firstFrame + uint64_t(n - run.firstPacket) * run.duration;
}

uint64_t PlayedFrames(const PacketIndex& index) { return PlayedFramesWithin(index, index.indexedFrames); }

uint64_t PlayedFramesWithin(const PacketIndex& index, uint64_t frames) {
    const uint64_t end = index.playedEnd < frames ? index.playedEnd : frames;
    return end > index.playedStart ? end - index.playedStart : 0;
}

// The packets before the one that holds the first played frame, and those
// after the one that holds the last, are summed one by one: a range that
// starts inside the first packet and ends inside the last (an encoder's
// priming and padding, a cut's edit) leaves none of them. A range open at
// its end keeps every packet after its start, those that last no time too
// (their frames are played: PlayedPartOfPacket).
uint64_t PlayedPacketBytes(const PacketIndex& index) {
    const uint64_t end = PlayedEndFrame(index);
    uint32_t first = 0;
    uint32_t last = index.packetCount;
    uint64_t start = 0;
    if (end <= index.playedStart) return 0;
    if (index.playedStart != 0 && !FindPacketOfFrame(index, index.playedStart, &first, &start)) return 0;
    if (index.playedEnd != kNoPosition && !FindPacketOfFrame(index, end - 1, &last, &start)) return 0;
    uint64_t bytes = index.indexedBytes;
    for (uint32_t n = 0; n < first; ++n) bytes -= PacketSize(index, n);
    for (uint32_t n = last + 1; n < index.packetCount; ++n) bytes -= PacketSize(index, n);
    return bytes;
}

void PlayedPartOfPacket(const PacketIndex& index, uint32_t n, uint32_t m, uint32_t* first, uint32_t* end) {
    *first = 0;
    *end = m;
    if (index.playedStart == 0 && index.playedEnd == kNoPosition) return;
    const uint64_t start = GetPacketStartFrame(index, n);
    const uint64_t playTo = PlayedEndFrame(index);
    const uint64_t from = start < index.playedStart ? index.playedStart - start : 0;
    const uint64_t to = start < playTo ? playTo - start : 0;
    *end = to < m ? uint32_t(to) : m;
    *first = from < *end ? uint32_t(from) : *end;
}

uint64_t GetPacketOffset(const PacketIndex& index, uint32_t n) {
    if (n >= index.packetCount || index.stretchCount == 0) return kNoPosition;
    const uint32_t s = StretchOf(index, n);
    uint64_t offset = index.stretchOffsets[s];
    if (offset == kNoPosition) return kNoPosition;
    const uint32_t first = index.stretchFirstPackets[s];
    for (uint32_t p = first; p < n; ++p) offset += PacketSize(index, p);
    if (index.stretchGaps != nullptr) offset += uint64_t(index.stretchGaps[s]) * (n - first);
    return offset;
}

bool FindPacketOfPlayedFrame(const PacketIndex& index, uint64_t target, PacketOfFrame* found) {
    uint32_t packet = 0;
    uint64_t start = 0;
    if (target >= PlayedFrames(index)) return false;
    if (!FindPacketOfFrame(index, target + index.playedStart, &packet, &start)) return false;
    // The packet that holds the first played frame may start before the
    // played range: its played part starts at position 0.
    *found = {packet, start > index.playedStart ? start - index.playedStart : 0,
              GetPacketOffset(index, packet)};
    return true;
}

// t / timescale and the remainder are scaled apart so that nothing wraps
// (remainder * rate < 2^64).
uint64_t FrameAtMediaTime(const PacketIndex& index, uint64_t t) {
    const uint64_t scale = index.mediaTimescale;
    const uint64_t rate = index.sampleRate;
    if (scale == 0 || rate == 0 || scale == rate) return t;
    const uint64_t whole = t / scale;
    const uint64_t part = ((t % scale) * rate + scale / 2) / scale;
    if (whole > (kNoPosition - part) / rate) return kNoPosition;
    return whole * rate + part;
}
