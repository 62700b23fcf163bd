#include "mkv/ClusterIndex.h"

#include <cstdlib>

#include "alac/FrameLength.h"
#include "host/PluginGlobals.h"
#include "index/IndexAppend.h"
#include "mkv/Ebml.h"
#include "source/FilePrimitives.h"

namespace {

// Enough of a frame for its first element's header.
constexpr uint32_t kFrameHeadBytes = 8;
constexpr uint64_t kNanosecondsPerSecond = 1000000000;

uint64_t Smaller(uint64_t a, uint64_t b) { return a < b ? a : b; }

// What of the file can be read now, and whether more will come.
struct Reach {
    uint64_t limit;
    bool final;
};

Reach ReachNow(const ClusterIndexing& indexing) {
    const HostFile file = indexing.file;
    const bool arriving = (hostServices->HostFileFlags(file) & kFileFlagArriving) != 0 &&
                          hostServices->HostFilePosition(file, kPosArriving) != 0;
    const uint64_t segmentEnd = indexing.walk.segmentEnd;
    if (!arriving) return {segmentEnd, true};
    const uint64_t received = hostServices->HostFilePosition(file, kPosReceivedEnd);
    if (received == kNoPosition) return {segmentEnd, true};
    return {segmentEnd == kUnknownElementSize ? received : Smaller(received, segmentEnd), false};
}

// False when the index is full, or out of memory (outOfMemory then set).
bool AppendBlock(ClusterIndexing& indexing, const AudioBlock& block, PacketIndex& index) {
    if (!IndexHasRoomFor(index, block.frameCount)) return false;
    // A block's frames lie back to back; one-frame blocks follow one
    // another by their headers' bytes, which the index's stretches hold.
    uint64_t at = block.offset;
    for (uint32_t i = 0; i < block.frameCount; ++i) {
        if (!AppendPacketAt(index, at, block.sizes[i], indexing.samplesPerFrame)) {
            indexing.outOfMemory = true;
            return false;
        }
        at += block.sizes[i];
    }
    return true;
}

}  // namespace

bool StartClusterIndex(HostFile file, const MkvHead& head, ClusterIndexing* indexing) {
    *indexing = ClusterIndexing{};
    indexing->file = file;
    indexing->walk = StartClusterWalk(head.trackNumber, head.firstCluster, head.segmentEnd);
    indexing->samplesPerFrame = head.samplesPerFrame;
    indexing->sampleRate = head.sampleRate;
    const uint64_t fileEnd = hostServices->HostFilePosition(file, kPosFileEnd);
    indexing->fileEnd = fileEnd == kNoPosition ? kUnknownElementSize : fileEnd;
    indexing->buffer = static_cast<uint8_t*>(std::malloc(kClusterBufferBytes));
    return indexing->buffer != nullptr;
}

void ReleaseClusterIndex(ClusterIndexing* indexing) {
    std::free(indexing->buffer);
    indexing->buffer = nullptr;
}

ClusterGrowth IndexClusters(ClusterIndexing& indexing, PacketIndex& index) {
    if (indexing.finished) return ClusterGrowth::kFinished;
    const Reach reach = ReachNow(indexing);
    if (reach.limit != kUnknownElementSize && WalkResumePosition(indexing.walk) >= reach.limit) {
        if (reach.final) indexing.finished = true;
        return reach.final ? ClusterGrowth::kFinished : ClusterGrowth::kWaiting;
    }
    // A source that cannot seek (a pipe, a live download) delivers each
    // byte once: reading the next block's head would take this block's
    // frames before they are played. It is read exactly, a block a call,
    // and left at that block's first frame, where the stream reads it.
    const uint64_t resume = WalkResumePosition(indexing.walk);
    const bool seeks = hostServices->HostSeekFile(indexing.file, resume) != 0;
    if (!seeks && SeekOrReadForward(indexing.file, resume) != 0) {
        if (reach.final) indexing.finished = true;
        return reach.final ? ClusterGrowth::kFinished : ClusterGrowth::kWaiting;
    }
    // Long passes seek on a complete file whose end is known; on a file
    // still arriving the limit is what has arrived.
    ElementReader reader =
        seeks ? StartElementReader(indexing.file, resume, reach.limit, indexing.buffer, kClusterBufferBytes,
                                   indexing.fileEnd != kUnknownElementSize)
              : StartExactElementReader(indexing.file, resume, reach.limit, indexing.buffer,
                                        kClusterBufferBytes);
    const uint32_t before = index.packetCount;
    AudioBlock block;
    for (;;) {
        if (!seeks && index.packetCount != before) break;
        const WalkStep step = NextAudioBlock(indexing.walk, reader, reach.final, &block);
        if (step == WalkStep::kWaiting) break;
        const uint64_t blockStart = index.indexedFrames;
        if (step != WalkStep::kBlock || !AppendBlock(indexing, block, index)) {
            indexing.finished = true;
            break;
        }
        indexing.lastDiscard = block.discardPadding;
        indexing.lastBlockStart = blockStart;
    }
    if (index.packetCount != before) return ClusterGrowth::kGrew;
    return indexing.finished ? ClusterGrowth::kFinished : ClusterGrowth::kWaiting;
}

uint64_t PlayedEndOfClusters(const ClusterIndexing& indexing, const PacketIndex& index) {
    const uint64_t total = index.indexedFrames;
    if (index.packetCount == 0) return total;
    const uint32_t last = index.packetCount - 1;
    uint32_t duration = 0, size = 0;
    if (!GetPacketInfo(index, last, &duration, &size)) return total;
    const uint64_t lastStart = GetPacketStartFrame(index, last);
    uint64_t end = total;
    const uint64_t offset = GetPacketOffset(index, last);
    if (offset != kNoPosition && SeekOrReadForward(indexing.file, offset) == 0) {
        uint8_t head[kFrameHeadBytes];
        const uint32_t want = size < kFrameHeadBytes ? size : kFrameHeadBytes;
        const uint32_t got = ReadBytes(indexing.file, want, head);
        end = lastStart + StatedFrameLength(head, got <= want ? got : 0, duration);
    }
    // DiscardPadding counts nanoseconds from the end of the block's sound
    // (its last frame as long as it says): the frames nearest it are cut,
    // never more than the block holds.
    if (indexing.lastDiscard > 0 && indexing.sampleRate != 0 && end > indexing.lastBlockStart) {
        const uint64_t ns = uint64_t(indexing.lastDiscard);
        const uint64_t frames =
            ns > UINT64_MAX / indexing.sampleRate
                ? UINT64_MAX
                : (ns * indexing.sampleRate + kNanosecondsPerSecond / 2) / kNanosecondsPerSecond;
        end -= Smaller(frames, end - indexing.lastBlockStart);
    }
    return end;
}
