#include "stream/StreamCreate.h"

#include <cstdlib>

#include "alac/AlacDecoder.h"
#include "host/PluginGlobals.h"
#include "mp4/FilePrimitives.h"
#include "mp4/PacketIndex.h"
#include "mp4/TrackWalk.h"
#include "stream/StreamFormat.h"
#include "stream/StreamProc.h"
#include "stream/StreamQueries.h"

namespace {

// Caller flag bits that reach the host stream; 0x100 selects float output.
constexpr uint32_t kCallerFlagsKept = 0x3F24019C;
// Hosts from this version on hand out new channels locked.
constexpr uint32_t kFirstVersionWithChannelLock = 0x02041000;

void SetError(uint32_t code) {
    hostServices->HostSetError(code);
}

StreamHandle FailBeforeStream(StreamRecord* record, uint32_t code) {
    ReleaseStream(record);
    SetError(code);
    return 0;
}

bool PositionAtFirstPacket(const TrackWalkResult& walk) {
    const StreamRecord& record = *walk.record;
    switch (walk.firstPacket) {
        case FirstPacketCase::kChunkOffset:
            return record.chunkCount != 0 && SeekOrReadForward(record.file, record.chunkOffsets[0]) == 0;
        case FirstPacketCase::kRememberedMdat:
            return SeekOrReadForward(record.file, walk.mediaDataPosition) == 0;
        case FirstPacketCase::kHere:
            return true;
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

struct PacketTotals {
    uint64_t duration;
    uint64_t size;
};

// The totals of what GetPacketInfo answers for packets 0 to packetCount - 1,
// in one pass: asked packet by packet it walks the time-to-sample runs from
// the first each time, which a table of many runs makes quadratic. Packet n
// takes the first run whose running (32-bit) count exceeds n; that run can
// only move forward as n grows, also when the count wraps.
PacketTotals SumPackets(const StreamRecord& record) {
    PacketTotals totals{0, 0};
    if (record.timeToSampleCount == 0) return totals;
    uint32_t run = 0;
    uint32_t runningCount = record.timeToSample[0].count;
    for (uint32_t n = 0; n < record.packetCount; ++n) {
        while (runningCount <= n) {
            if (++run == record.timeToSampleCount) return totals;  // no run describes packet n on
            runningCount += record.timeToSample[run].count;
        }
        totals.duration += record.timeToSample[run].duration;
        totals.size += record.packetSizes[n];
    }
    return totals;
}

void ComputeLengthAndRate(StreamRecord& record) {
    const AlacConfig& config = record.decoder->config;
    const PacketTotals totals = SumPackets(record);
    record.lengthBytes = totals.duration * config.channelCount * BytesPerSample(record);
    record.byteRate =
        totals.duration == 0 ? 0 : uint32_t(uint64_t(config.sampleRate) * totals.size / totals.duration);
}

}  // namespace

StreamHandle StreamCreateFromFile(HostFile file, uint32_t flags) {
    const TrackWalkResult walk = WalkTrack(file);
    StreamRecord* record = walk.record;
    if (record == nullptr) return 0;
    if (!PositionAtFirstPacket(walk)) return FailBeforeStream(record, kHostErrorFileFormat);
    if (!ConfigureDecoder(*record)) return FailBeforeStream(record, kHostErrorFileFormat);

    const uint32_t streamFlags = (flags & kCallerFlagsKept) | (walk.fileFlags & kFileFlagCopiedToStream);
    if (!AllocateStagingBuffer(*record, streamFlags)) {
        return FailBeforeStream(record, kHostErrorFileFormat);
    }
    const AlacConfig& config = record->decoder->config;
    const StreamHandle handle =
        hostServices->HostCreateStream(config.sampleRate, config.channelCount, streamFlags,
                                       AlacStreamProc, record, &kAlacStreamFunctions);
    if (handle == 0) {
        ReleaseStream(record);  // the host's own error stands
        return 0;
    }
    // From here on the record belongs to the stream.
    record->flags = streamFlags;
    ComputeLengthAndRate(*record);
    record->nextPacket = 0;
    record->dataStart = uint32_t(FilePos(file));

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
