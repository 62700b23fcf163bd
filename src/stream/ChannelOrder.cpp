#include "stream/ChannelOrder.h"

#include <cstring>

namespace {

constexpr uint8_t kOrder3[] = {1, 2, 0};
constexpr uint8_t kOrder5[] = {1, 2, 0, 3, 4};
constexpr uint8_t kOrder6[] = {1, 2, 0, 5, 3, 4};
constexpr uint8_t kOrder7[] = {1, 2, 0, 6, 3, 4, 5};
constexpr uint8_t kOrder8[] = {3, 4, 0, 7, 5, 6, 1, 2};

// Channel count and order are compile-time constants so that the inner
// loop becomes fixed moves: one load and one store a sample. (Without the
// unrolling GCC keeps the loop and reads the order from its table, five
// instructions a sample on armhf.)
template <typename Sample, uint32_t kChannels, const uint8_t (&kOrder)[kChannels]>
void Permute(void* dst, const void* src, uint32_t frameCount) {
    auto* to = static_cast<Sample*>(dst);
    const auto* from = static_cast<const Sample*>(src);
    for (uint32_t frame = 0; frame < frameCount; ++frame) {
#pragma GCC unroll 8
        for (uint32_t k = 0; k < kChannels; ++k) to[k] = from[kOrder[k]];
        to += kChannels;
        from += kChannels;
    }
}

template <typename Sample>
void PermuteFrames(void* dst, const void* src, uint32_t frameCount, uint32_t channelCount) {
    switch (channelCount) {
        case 3: return Permute<Sample, 3, kOrder3>(dst, src, frameCount);
        case 5: return Permute<Sample, 5, kOrder5>(dst, src, frameCount);
        case 6: return Permute<Sample, 6, kOrder6>(dst, src, frameCount);
        case 7: return Permute<Sample, 7, kOrder7>(dst, src, frameCount);
        default: return Permute<Sample, 8, kOrder8>(dst, src, frameCount);
    }
}

}  // namespace

const uint8_t* DeliveryOrder(uint32_t channelCount) {
    switch (channelCount) {
        case 3: return kOrder3;
        case 5: return kOrder5;
        case 6: return kOrder6;
        case 7: return kOrder7;
        case 8: return kOrder8;
        default: return nullptr;
    }
}

void CopyInDeliveryOrder(void* dst, const void* src, uint32_t frameCount, uint32_t channelCount,
                         uint32_t bytesPerSample) {
    const uint8_t* order = DeliveryOrder(channelCount);
    if (order == nullptr) {
        std::memcpy(dst, src, size_t(frameCount) * channelCount * bytesPerSample);
    } else if (bytesPerSample == 2) {
        PermuteFrames<uint16_t>(dst, src, frameCount, channelCount);
    } else {
        PermuteFrames<uint32_t>(dst, src, frameCount, channelCount);
    }
}
