#include "index/PacketIndex.h"

#include "host/PluginGlobals.h"
#include "index/IndexAppend.h"
#include "source/FilePrimitives.h"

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

uint32_t DurationRunOf(const StreamRecord& record, uint32_t n) {
    return FindEntry(record.durationRunCount, record.durationCursor, n,
                     [&](uint32_t r) { return record.durationRuns[r].firstPacket; });
}

uint32_t StretchOf(const StreamRecord& record, uint32_t n) {
    return FindEntry(record.stretchCount, record.stretchCursor, n,
                     [&](uint32_t s) { return record.stretchFirstPackets[s]; });
}

uint32_t PacketsOfRun(const StreamRecord& record, uint32_t r) {
    const uint32_t end =
        r + 1 < record.durationRunCount ? record.durationRuns[r + 1].firstPacket : record.packetCount;
    return end - record.durationRuns[r].firstPacket;
}

// The packet holding sample frame target and the frame it starts at; false
// when the target lies at or beyond the end of the indexed packets. Runs of
// packets that last no time hold no frame.
bool FindPacketOfFrame(const StreamRecord& record, uint64_t target, uint32_t* packet, uint64_t* start) {
    if (record.durationRunCount == 0 || target >= record.indexedFrames) return false;
    uint32_t low = 0;
    uint32_t high = record.durationRunCount;  // firstFrame(low) <= target < firstFrame(high)
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        if (record.durationRuns[middle].firstFrame <= target) {
            low = middle;
        } else {
            high = middle;
        }
    }
    const DurationRun& run = record.durationRuns[low];
    if (run.duration == 0) return false;
    const uint64_t within = (target - run.firstFrame) / run.duration;
    if (within >= PacketsOfRun(record, low)) return false;
    *packet = run.firstPacket + uint32_t(within);
    *start = run.firstFrame + within * run.duration;
    return true;
}

uint32_t PacketSize(const StreamRecord& record, uint32_t n) {
    return record.narrowPacketSizes != nullptr ? record.narrowPacketSizes[n] : record.packetSizes[n];
}

}  // namespace

bool GetPacketInfo(const StreamRecord& record, uint32_t n, uint32_t* duration, uint32_t* size) {
    if (n >= record.packetCount || record.durationRunCount == 0) return false;
    *duration = record.durationRuns[DurationRunOf(record, n)].duration;
    *size = PacketSize(record, n);
    return true;
}

uint64_t GetPacketStartFrame(const StreamRecord& record, uint32_t n) {
    if (n >= record.packetCount || record.durationRunCount == 0) return record.indexedFrames;
    const DurationRun& run = record.durationRuns[DurationRunOf(record, n)];
    return run.firstFrame + uint64_t(n - run.firstPacket) * run.duration;
}

// A container that records leading and trailing frames keeps them within
// the indexed frames (their sum never exceeds them).
uint64_t PlayedFrames(const StreamRecord& record) {
    return record.indexedFrames - record.leadingFrames - record.trailingFrames;
}

void PlayedPartOfPacket(const StreamRecord& record, uint32_t n, uint32_t m, uint32_t* first, uint32_t* end) {
    *first = 0;
    *end = m;
    if (record.leadingFrames == 0 && record.trailingFrames == 0) return;
    const uint64_t start = GetPacketStartFrame(record, n);
    const uint64_t playFrom = record.leadingFrames;
    const uint64_t playTo = record.indexedFrames - record.trailingFrames;
    const uint64_t from = start < playFrom ? playFrom - start : 0;
    const uint64_t to = start < playTo ? playTo - start : 0;
    *end = to < m ? uint32_t(to) : m;
    *first = from < *end ? uint32_t(from) : *end;
}

uint64_t GetPacketOffset(const StreamRecord& record, uint32_t n) {
    if (n >= record.packetCount || record.stretchCount == 0) return kNoOffset;
    const uint32_t s = StretchOf(record, n);
    uint64_t offset = record.stretchOffsets[s];
    if (offset == kNoOffset) return kNoOffset;
    for (uint32_t p = record.stretchFirstPackets[s]; p < n; ++p) offset += PacketSize(record, p);
    return offset;
}

int64_t FindPacketAt(StreamRecord& record, uint64_t target, bool checkOnly) {
    uint32_t packet = 0;
    uint64_t position = 0;
    if (target >= PlayedFrames(record)) return -1;
    if (!FindPacketOfFrame(record, target + record.leadingFrames, &packet, &position)) return -1;
    // The packet that holds the first played frame may start among the
    // leading frames: its played part starts at position 0.
    position = position > record.leadingFrames ? position - record.leadingFrames : 0;
    const uint64_t offset = GetPacketOffset(record, packet);
    if (checkOnly) {
        bool arriving = (hostServices->HostFileFlags(record.file) & kFileFlagArriving) != 0;
        uint64_t limit =
            hostServices->HostFilePosition(record.file, arriving ? kPosReceivedEnd : kPosFileEnd);
        return offset < limit ? 1 : 0;
    }
    if (offset == kNoOffset || position > uint64_t(INT64_MAX)) return -1;
    if (SeekOrReadForward(record.file, offset) != 0) return -1;
    record.nextPacket = packet;
    return int64_t(position);
}
