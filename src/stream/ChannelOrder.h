// The channel order of delivered sample frames: output position k of a
// sample frame takes decoded channel p(k) of the same sample frame. Layouts
// of 1, 2 and 4 channels are delivered in decoded order.
#pragma once

#include <cstdint>

// The most channels a layout delivered in another order has.
constexpr uint32_t kMaxReorderedChannels = 8;

// p(0..channelCount-1), or null when the order is unchanged (and for counts
// outside 1..8).
const uint8_t* DeliveryOrder(uint32_t channelCount);

inline bool DeliveryOrderUnchanged(uint32_t channelCount) {
    return DeliveryOrder(channelCount) == nullptr;
}

// Copies frameCount interleaved sample frames of channelCount samples, each
// bytesPerSample (2 or 4) wide, from src to dst in delivery order. The two
// areas must not overlap.
void CopyInDeliveryOrder(void* dst, const void* src, uint32_t frameCount, uint32_t channelCount,
                         uint32_t bytesPerSample);
