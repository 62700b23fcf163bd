#include "mkv/MkvReader.h"

#include <cstdlib>

#include "host/PluginGlobals.h"
#include "index/IndexAppend.h"
#include "mkv/ClusterIndex.h"
#include "mkv/MkvHead.h"
#include "source/FilePrimitives.h"

namespace {

constexpr double kNanosecondsPerSecond = 1e9;

// The extender's state: the IndexExtender first, so the stream's pointer
// to it is a pointer to the whole.
struct ClusterReader {
    IndexExtender extender;
    ClusterIndexing indexing;
    bool endApplied;
};

// Once no more blocks will come: the index's final size, and the end of
// play as the last frame and the last block's DiscardPadding say.
void FinishIndex(const ClusterIndexing& indexing, PacketIndex& index) {
    if (index.packetCount == 0) return;
    index.playedEnd = PlayedEndOfClusters(indexing, index);
    FitIndexToSize(index);
}

IndexGrowth ExtendClusters(IndexExtender* self, PacketIndex& index) {
    auto* reader = reinterpret_cast<ClusterReader*>(self);
    const ClusterGrowth growth = IndexClusters(reader->indexing, index);
    // The end is known once the walk has finished: applied at once, before
    // the stream decodes the last packets appended with it. (A last block
    // indexed while what follows it has not arrived is played whole.)
    if (reader->indexing.finished && !reader->endApplied) {
        FinishIndex(reader->indexing, index);
        reader->endApplied = true;
    }
    if (growth == ClusterGrowth::kGrew) return IndexGrowth::kGrew;
    return growth == ClusterGrowth::kWaiting ? IndexGrowth::kWaiting : IndexGrowth::kFinished;
}

void ReleaseClusterReader(IndexExtender* self) {
    auto* reader = reinterpret_cast<ClusterReader*>(self);
    ReleaseClusterIndex(&reader->indexing);
    std::free(reader);
}

// Info's Duration in sample frames, for the length of a file still
// arriving; 0 when it is absent or makes no sense.
uint64_t DeclaredFrames(const MkvHead& head) {
    const double frames =
        head.duration * double(head.timestampScale) * head.sampleRate / kNanosecondsPerSecond;
    // Days of audio at any rate are far below 2^53.
    if (!(frames > 0) || frames > 9.0e15) return 0;
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): frames is positive here; lround would need libm
    return uint64_t(frames + 0.5);
}

// On a file still arriving, a first packet whose data is not there yet is
// sought by the decode procedure, which waits for it.
bool PositionAtFirstPacket(HostFile file, const PacketIndex& index) {
    if (index.packetCount == 0) return true;
    const uint64_t first = GetPacketOffset(index, 0);
    return NotYetArrived(file, first) || SeekOrReadForward(file, first) == 0;
}

uint32_t IndexFile(HostFile file, ContainerTrack& track) {
    MkvHead head{};
    const uint32_t error = ReadMkvHead(file, track.fileFlags, &head);
    if (error != kHostOk) return error;
    track.configBytes = head.configBytes;
    track.configSize = head.configSize;
    PacketIndex& index = track.index;
    // Durations are appended in sample frames.
    index.mediaTimescale = 0;
    index.sampleRate = head.sampleRate;
    auto* reader = static_cast<ClusterReader*>(std::calloc(1, sizeof(ClusterReader)));
    if (reader == nullptr) return kHostErrorFileFormat;
    reader->extender = IndexExtender{ExtendClusters, ReleaseClusterReader, DeclaredFrames(head)};
    if (!StartClusterIndex(file, head, &reader->indexing)) {
        ReleaseClusterReader(&reader->extender);
        return kHostErrorFileFormat;
    }
    const ClusterGrowth growth = IndexClusters(reader->indexing, index);
    // A stream that would end early for want of memory is not made at all.
    if (reader->indexing.outOfMemory) {
        ReleaseClusterReader(&reader->extender);
        return kHostErrorFileFormat;
    }
    if (growth == ClusterGrowth::kFinished || reader->indexing.finished) {
        FinishIndex(reader->indexing, index);
        ReleaseClusterReader(&reader->extender);
        // No block of the track that can be reached: nothing to play.
        if (index.packetCount == 0 || index.indexedFrames == 0) return kHostErrorFileFormat;
    } else {
        track.extender = &reader->extender;
    }
    return PositionAtFirstPacket(file, index) ? kHostOk : kHostErrorFileFormat;
}

}  // namespace

bool IsMatroskaHeader(const uint8_t* bytes, uint32_t size) {
    return size >= 4 && bytes[0] == 0x1A && bytes[1] == 0x45 && bytes[2] == 0xDF && bytes[3] == 0xA3;
}

uint32_t OpenMkvTrack(HostFile file, ContainerTrack* track) {
    *track = ContainerTrack{};
    track->fileFlags = hostServices->HostFileFlags(file);
    const uint32_t error = IndexFile(file, *track);
    if (error != kHostOk) ReleaseContainerTrack(*track);
    return error;
}
