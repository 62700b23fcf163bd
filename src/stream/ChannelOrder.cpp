#include "stream/ChannelOrder.h"

#include <cstring>

namespace {

constexpr uint8_t kOrder3[] = {1, 2, 0};
constexpr uint8_t kOrder5[] = {1, 2, 0, 3, 4};
constexpr uint8_t kOrder6[] = {1, 2, 0, 5, 3, 4};
constexpr uint8_t kOrder7[] = {1, 2, 0, 6, 3, 4, 5};
constexpr uint8_t kOrder8[] = {3, 4, 0, 7, 5, 6, 1, 2};

template <typename Sample>
void Permute(Sample* dst, const Sample* src, uint32_t frameCount, uint32_t channelCount,
             const uint8_t* order) {
    for (uint32_t frame = 0; frame < frameCount; ++frame) {
        for (uint32_t k = 0; k < channelCount; ++k) dst[k] = src[order[k]];
        dst += channelCount;
        src += channelCount;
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
        Permute(static_cast<uint16_t*>(dst), static_cast<const uint16_t*>(src), frameCount,
                channelCount, order);
    } else {
        Permute(static_cast<uint32_t*>(dst), static_cast<const uint32_t*>(src), frameCount,
                channelCount, order);
    }
}
