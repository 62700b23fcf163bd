// The channel order of delivered sample frames: output position k of a
// sample frame takes decoded channel p(k) of the same sample frame. Layouts
// of 1, 2 and 4 channels are delivered in decoded order.
#pragma once

#include <cstdint>

// The most channels a layout delivered in another order has.
constexpr uint32_t kMaxReorderedChannels = 8;

// The inverse of p: the output position of decoded channel c, for decoding
// a frame in delivery order (DecodeFrame's positions); null when the order
// is unchanged (and for counts outside 1..8).
const uint8_t* DecodedPositions(uint32_t channelCount);
