#include "stream/StreamLength.h"

#include "index/PacketIndex.h"
#include "stream/StreamFormat.h"

void ComputeLengthAndRate(StreamRecord& record) {
    const AlacConfig& config = record.decoder->config;
    const uint64_t frames = PlayedFrames(record);
    // While fragments may still come, the declared duration stands for
    // what has not arrived; once they are all indexed, they are the length.
    const uint64_t declared = record.fragments.open ? record.fragments.declaredFrames : 0;
    const uint64_t lengthFrames = declared > frames ? declared : frames;
    record.lengthBytes = lengthFrames * config.channelCount * BytesPerSample(record);
    record.byteRate = frames == 0 ? 0 : uint32_t(uint64_t(config.sampleRate) * record.indexedBytes / frames);
}

FragmentProgress ExtendStreamIndex(StreamRecord& record) {
    const FragmentProgress progress = ExtendFragmentIndex(record);
    ComputeLengthAndRate(record);
    return progress;
}
