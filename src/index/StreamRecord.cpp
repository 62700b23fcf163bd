#include "index/StreamRecord.h"

#include <cstdlib>

#include "alac/AlacDecoder.h"

StreamRecord* CreateStreamRecord(HostFile file) {
    auto* record = static_cast<StreamRecord*>(std::calloc(1, sizeof(StreamRecord)));
    if (record != nullptr) record->file = file;
    return record;
}

// Every owned pointer is either null or the only reference to its block, so
// freeing all of them releases exactly what a partly built record holds.
void ReleaseStream(StreamRecord* record) {
    if (record == nullptr) return;
    AlacDecoderDestroy(record->decoder);
    std::free(record->configBytes);
    std::free(record->timeToSample);
    std::free(record->packetSizes);
    std::free(record->narrowPacketSizes);
    std::free(record->chunkOffsets);
    std::free(record->sampleToChunk);
    std::free(record->stretchOffsets);
    std::free(record->stretchFirstPackets);
    std::free(record->durationRuns);
    std::free(record->stagingBuffer);
    std::free(record->readBuffer);
    std::free(record);
}
