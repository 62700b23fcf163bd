#include "stream/StreamQueries.h"

#include "host/PluginGlobals.h"
#include "stream/PacketSeek.h"
#include "stream/StreamFormat.h"
#include "stream/StreamLength.h"
#include "stream/StreamRecord.h"

namespace {

// Low 8 bits of a seek mode choose the kind of position; 0 is bytes.
constexpr uint32_t kSeekModeKindMask = 0xFF;
constexpr float kKilobitsPerByte = 0.008f;

StreamRecord& RecordOf(void* user) { return *static_cast<StreamRecord*>(user); }

void SetError(uint32_t code) { hostServices->HostSetError(code); }

// A position beyond the packets indexed so far may lie in packets of an
// arriving file that have come since; they are indexed before the position
// is judged. The file is moved, which playing does not rely on: it seeks
// each packet it reads.
void IndexArrivedUpTo(StreamRecord& record, uint64_t position) {
    if (record.extender != nullptr && position / BytesPerSampleFrame(record) >= PlayedFrames(record.index)) {
        ExtendStreamIndex(record);
    }
}

void ReleaseStreamSlot(void* user) { ReleaseStream(static_cast<StreamRecord*>(user)); }

}  // namespace

const StreamFunctions kAlacStreamFunctions = {
    8,                  // option word
    ReleaseStreamSlot,  // 1
    QueryLength,        // 2
    nullptr,
    nullptr,
    QueryInfo,  // 5
    CheckSeek,  // 6
    DoSeek,     // 7
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    QueryAttribute,  // 13
    nullptr,
};

uint64_t QueryLength(void* user, uint32_t mode) {
    if (mode != 0) {
        SetError(kHostErrorNotAvailable);
        return kNoPosition;
    }
    SetError(kHostOk);
    return RecordOf(user).lengthBytes;
}

void QueryInfo(void* user, uint32_t* channelInfo) {
    channelInfo[3] = kFormatCodeAlac;
    channelInfo[4] = RecordOf(user).decoder->config.bitDepth;
}

uint32_t QueryAttribute(void* user, uint32_t attribute, float* value, uint32_t set) {
    if (attribute != kAttributeBitRate) {
        SetError(kHostErrorNoAttribute);
        return 0;
    }
    if (set != 0) {
        SetError(kHostErrorNotAvailable);
        return 0;
    }
    *value = float(int32_t(RecordOf(user).byteRate)) * kKilobitsPerByte;
    SetError(kHostOk);
    return 1;
}

uint32_t CheckSeek(void* user, uint64_t position, uint32_t mode) {
    if ((mode & kSeekModeKindMask) != 0) {
        SetError(kHostErrorNotAvailable);
        return 0;
    }
    StreamRecord& record = RecordOf(user);
    IndexArrivedUpTo(record, position);
    if (position >= QueryLength(user, 0)) {
        SetError(kHostErrorPosition);
        return 0;
    }
    const uint64_t frame = position / BytesPerSampleFrame(record);
    if (FindPacketAt(record, frame, true) >= 1) return 1;
    SetError(kHostErrorPosition);
    return 0;
}

uint64_t DoSeek(void* user, uint64_t position, uint32_t) {
    StreamRecord& record = RecordOf(user);
    record.deliverPos = 0;
    record.deliverCount = 0;
    const uint64_t bytesPerFrame = BytesPerSampleFrame(record);
    IndexArrivedUpTo(record, position);
    const int64_t reached = FindPacketAt(record, position / bytesPerFrame, false);
    if (reached < 0) {
        SetError(kHostErrorPosition);
        return kNoPosition;
    }
    return uint64_t(reached) * bytesPerFrame;
}
