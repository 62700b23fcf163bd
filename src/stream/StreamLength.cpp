#include "stream/StreamLength.h"

#include "stream/StreamFormat.h"

void ComputeLengthAndRate(StreamRecord& record) {
    const AlacConfig& config = record.decoder->config;
    const uint64_t frames = record.indexedFrames;
    const uint64_t lengthFrames = record.fragments.declaredFrames > frames ? record.fragments.declaredFrames : frames;
    record.lengthBytes = lengthFrames * config.channelCount * BytesPerSample(record);
    record.byteRate = frames == 0 ? 0 : uint32_t(uint64_t(config.sampleRate) * record.indexedBytes / frames);
}

FragmentProgress ExtendStreamIndex(StreamRecord& record) {
    const FragmentProgress progress = ExtendFragmentIndex(record);
    if (progress == FragmentProgress::kGrew) ComputeLengthAndRate(record);
    return progress;
}
