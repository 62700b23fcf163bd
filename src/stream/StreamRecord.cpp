/*
 * Moves a track's index, configuration and extender into one heap block per stream, and later
 * frees that block with all it owns.
 */
#include "stream/StreamRecord.h"

#include <cstdlib>

#include "alac/AlacDecoder.h"

StreamRecord* CreateStreamRecord(HostFile file, ContainerTrack& track) {
    void* block = std::calloc(1, sizeof(StreamRecord));
    if (block == nullptr) return nullptr;
    // The C allocator's zeroed block is given its fields' initial values.
    auto* record = static_cast<StreamRecord*>(block);
    *record = StreamRecord{};
    record->file = file;
    record->index = track.index;
    record->configBytes = track.configBytes;
    record->configSize = track.configSize;
    record->extender = track.extender;
    // Drops the caller's pointers, so that releasing both track and record cannot free a block
    // twice.
    track = ContainerTrack{};
    return record;
}

void ReleaseStream(StreamRecord* record) {
    if (record == nullptr) return;
    AlacDecoderDestroy(record->decoder);
    std::free(record->configBytes);
    ReleasePacketIndex(record->index);
    if (record->extender != nullptr) record->extender->release(record->extender);
    std::free(record->stagingBuffer);
    std::free(record->readBuffer);
    // Comes last, because the steps above still read their pointers from the record.
    std::free(record);
}
