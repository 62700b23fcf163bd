#include "stream/StreamCreate.h"

#include <cstdlib>

#include "alac/AlacDecoder.h"
#include "caf/CafWalk.h"
#include "host/PluginGlobals.h"
#include "index/PacketIndex.h"
#include "mp4/TrackWalk.h"
#include "source/FilePrimitives.h"
#include "stream/ContainerChoice.h"
#include "stream/StreamFormat.h"
#include "stream/StreamLength.h"
#include "stream/StreamProc.h"
#include "stream/StreamQueries.h"

namespace {

// Caller flag bits that reach the host stream; 0x100 selects float output.
constexpr uint32_t kCallerFlagsKept = 0x3F24019C;
// Hosts from this version on hand out new channels locked.
constexpr uint32_t kFirstVersionWithChannelLock = 0x02041000;

void SetError(uint32_t code) { hostServices->HostSetError(code); }

StreamHandle FailBeforeStream(StreamRecord* record, uint32_t code) {
    ReleaseStream(record);
    SetError(code);
    return 0;
}

// What either container reader gives: the record, the file's flags and
// where the first packet is (for CAF, always the index's first packet).
struct OpenedTrack {
    StreamRecord* record;
    uint32_t fileFlags;
    bool caf;
    TrackWalkResult mp4;
};

OpenedTrack ReadTrack(HostFile file) {
    if (ChooseContainer(file) == Container::kCaf) {
        const CafWalkResult walk = WalkCaf(file);
        return {walk.record, walk.fileFlags, true, {}};
    }
    const TrackWalkResult walk = WalkTrack(file);
    return {walk.record, walk.fileFlags, false, walk};
}

// On a file still arriving, a first packet whose data is not there yet
// (another track's data may come first) is sought when read.
bool PositionAtIndexedFirstPacket(const StreamRecord& record) {
    if (record.packetCount == 0) return true;
    const uint64_t first = GetPacketOffset(record, 0);
    return NotYetArrived(record.file, first) || SeekOrReadForward(record.file, first) == 0;
}

bool PositionAtFirstPacket(const OpenedTrack& track) {
    if (track.caf) return PositionAtIndexedFirstPacket(*track.record);
    const TrackWalkResult& walk = track.mp4;
    const StreamRecord& record = *walk.record;
    switch (walk.firstPacket) {
        case FirstPacketCase::kChunkOffset:
            // On a file still arriving, a first packet beyond what has
            // arrived (another track's data may come before it) is sought
            // by the decode procedure, which waits for it.
            return walk.firstChunkOffset != kPositionUnavailable &&
                   (NotYetArrived(record.file, walk.firstChunkOffset) ||
                    SeekOrReadForward(record.file, walk.firstChunkOffset) == 0);
        case FirstPacketCase::kRememberedMdat:
        case FirstPacketCase::kHere: return SeekOrReadForward(record.file, walk.mediaDataPosition) == 0;
        case FirstPacketCase::kFragment:
            // A file still arriving may have no fragment of the track yet.
            return PositionAtIndexedFirstPacket(record);
    }
    return false;
}

// The decoder is stored in the record at once, so that releasing the record
// frees it (with whatever work arrays it got) on every later failure.
bool ConfigureDecoder(StreamRecord& record) {
    record.decoder = AlacDecoderCreate();
    if (record.decoder == nullptr) return false;
    return AlacDecoderInit(*record.decoder, record.configBytes, record.configSize) == kAlacOk;
}

// One whole decoded frame in the output format. The delivery cursors count
// samples in 32 bits, so a frame whose size does not fit there is refused
// along with one that cannot be allocated.
bool AllocateStagingBuffer(StreamRecord& record, uint32_t streamFlags) {
    const uint64_t bytes = BytesPerWholeFrame(record.decoder->config, streamFlags);
    if (bytes > UINT32_MAX || bytes > SIZE_MAX) return false;
    record.stagingBuffer = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    return record.stagingBuffer != nullptr;
}

}  // namespace

StreamHandle StreamCreateFromFile(HostFile file, uint32_t flags) {
    const OpenedTrack walk = ReadTrack(file);
    StreamRecord* record = walk.record;
    if (record == nullptr) return 0;
    if (!PositionAtFirstPacket(walk)) return FailBeforeStream(record, kHostErrorFileFormat);
    if (!ConfigureDecoder(*record)) return FailBeforeStream(record, kHostErrorFileFormat);

    const uint32_t streamFlags = (flags & kCallerFlagsKept) | (walk.fileFlags & kFileFlagCopiedToStream);
    if (!AllocateStagingBuffer(*record, streamFlags)) {
        return FailBeforeStream(record, kHostErrorFileFormat);
    }
    const AlacConfig& config = record->decoder->config;
    const StreamHandle handle = hostServices->HostCreateStream(
        config.sampleRate, config.channelCount, streamFlags, AlacStreamProc, record, &kAlacStreamFunctions);
    if (handle == 0) {
        ReleaseStream(record);  // the host's own error stands
        return 0;
    }
    // From here on the record belongs to the stream.
    record->flags = streamFlags;
    ComputeLengthAndRate(*record);
    record->nextPacket = 0;
    record->dataStart = FilePos(file);

    if ((walk.fileFlags & kFileFlagArriving) != 0 &&
        hostServices->HostStartBuffering(file, record->byteRate, 0) == 0) {
        ZELK_StreamFree(handle);  // releases the record; the file stays the caller's
        SetError(kHostErrorBuffering);
        return 0;
    }
    hostServices->HostAttachFile(file, handle);
    if (ZELK_GetVersion() >= kFirstVersionWithChannelLock) ZELK_ChannelLock(handle, 0);
    SetError(kHostOk);
    return handle;
}
