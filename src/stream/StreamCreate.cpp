#include "stream/StreamCreate.h"

#include <cstdlib>

#include "alac/AlacDecoder.h"
#include "host/PluginGlobals.h"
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

// The container's track in a new record, which owns it from here on; 0
// or the host error code the track's reader gave.
uint32_t OpenTrack(HostFile file, StreamRecord** opened, uint32_t* fileFlags) {
    ContainerTrack track;
    const uint32_t error = OpenContainerTrack(file, &track);
    if (error != kHostOk) return error;
    *fileFlags = track.fileFlags;
    *opened = CreateStreamRecord(file, track);
    if (*opened != nullptr) return kHostOk;
    ReleaseContainerTrack(track);
    return kHostErrorFileFormat;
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
    StreamRecord* record = nullptr;
    uint32_t fileFlags = 0;
    const uint32_t opened = OpenTrack(file, &record, &fileFlags);
    if (opened != kHostOk) return FailBeforeStream(nullptr, opened);
    if (!ConfigureDecoder(*record)) return FailBeforeStream(record, kHostErrorFileFormat);

    const uint32_t streamFlags = (flags & kCallerFlagsKept) | (fileFlags & kFileFlagCopiedToStream);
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

    if ((fileFlags & kFileFlagArriving) != 0 &&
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
