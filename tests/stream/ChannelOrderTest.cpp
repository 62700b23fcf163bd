/*
 * Checks the table that gives each decoded channel its place in the delivered sample frame,
 * against one expected order per channel count from 1 to 8. A null table means the decoded order
 * is already right, so the second test skips those counts after the first has pinned down which
 * they are.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "stream/ChannelOrder.h"

namespace {

struct OrderCase {
    uint32_t channels;
    std::vector<uint32_t> order;  // output position k takes decoded channel order[k]
};

const OrderCase kOrderCases[] = {
    {1, {0}},
    {2, {0, 1}},
    {3, {1, 2, 0}},
    {4, {0, 1, 2, 3}},
    {5, {1, 2, 0, 3, 4}},
    {6, {1, 2, 0, 5, 3, 4}},
    {7, {1, 2, 0, 6, 3, 4, 5}},
    {8, {3, 4, 0, 7, 5, 6, 1, 2}},
};

TEST(ChannelOrder, OnlyOneTwoAndFourChannelsKeepTheDecodedOrder) {
    for (const OrderCase& c : kOrderCases) {
        const bool identity = c.channels == 1 || c.channels == 2 || c.channels == 4;
        EXPECT_EQ(DecodedPositions(c.channels) == nullptr, identity) << c.channels << " channels";
    }
    EXPECT_EQ(DecodedPositions(0), nullptr);
    EXPECT_EQ(DecodedPositions(9), nullptr);
}

// Frames are decoded in delivery order: decoded channel order[k] is
// written at position k.
TEST(ChannelOrder, DecodedPositionsInvertTheDeliveryOrder) {
    for (const OrderCase& c : kOrderCases) {
        const uint8_t* positions = DecodedPositions(c.channels);
        if (positions == nullptr) continue;
        // For 3 channels the order {1, 2, 0} requires positions {2, 0, 1}.
        for (uint32_t k = 0; k < c.channels; ++k)
            EXPECT_EQ(positions[c.order[k]], k) << c.channels << " channels, position " << k;
    }
}

}  // namespace
