#include "stream/StreamLength.h"

#include "stream/StreamFormat.h"

void ComputeLengthAndRate(StreamRecord& record) {
    const AlacConfig& config = record.decoder->config;
    const uint64_t frames = PlayedFrames(record.index);
    // While packets may still come, the declared duration (the played part
    // of it) stands for what has not arrived; once they are all indexed,
    // they are the length.
    const uint64_t declared =
        record.extender != nullptr ? PlayedFramesWithin(record.index, record.extender->declaredFrames) : 0;
    const uint64_t lengthFrames = declared > frames ? declared : frames;
    record.lengthBytes = lengthFrames * config.channelCount * BytesPerSample(record);
    record.byteRate =
        frames == 0 ? 0 : uint32_t(uint64_t(config.sampleRate) * PlayedPacketBytes(record.index) / frames);
}

IndexGrowth ExtendStreamIndex(StreamRecord& record) {
    if (record.extender == nullptr) return IndexGrowth::kFinished;
    const IndexGrowth growth = record.extender->extend(record.extender, record.index);
    if (growth == IndexGrowth::kFinished) {
        record.extender->release(record.extender);
        record.extender = nullptr;
    }
    ComputeLengthAndRate(record);
    return growth;
}
