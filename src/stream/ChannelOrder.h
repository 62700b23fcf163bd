// The channel order of delivered sample frames: output position k of a
// sample frame takes decoded channel p(k) of the same sample frame. Layouts
// of 1, 2 and 4 channels are delivered in decoded order.
#pragma once

#include <cstdint>

// p(0..channelCount-1), or null when the order is unchanged (and for counts
// outside 1..8).
const uint8_t* DeliveryOrder(uint32_t channelCount);

// The inverse: the output position of decoded channel c, for decoding a
// frame in delivery order (DecodeFrame's positions); null when the order is
// unchanged.
const uint8_t* DecodedPositions(uint32_t channelCount);
