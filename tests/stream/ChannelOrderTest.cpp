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

// Sample of decoded channel c in sample frame i, distinct everywhere.
template <typename Sample>
Sample Tagged(uint32_t frame, uint32_t channel) {
    return Sample(0x100 * (frame + 1) + channel);
}

template <typename Sample>
void CheckCopy(const OrderCase& c) {
    constexpr uint32_t kFrames = 3;
    std::vector<Sample> decoded(kFrames * c.channels);
    for (uint32_t i = 0; i < kFrames; ++i) {
        for (uint32_t ch = 0; ch < c.channels; ++ch) decoded[i * c.channels + ch] = Tagged<Sample>(i, ch);
    }
    std::vector<Sample> delivered(decoded.size() + 1, Sample(0x7777));
    CopyInDeliveryOrder(delivered.data(), decoded.data(), kFrames, c.channels, sizeof(Sample));
    for (uint32_t i = 0; i < kFrames; ++i) {
        for (uint32_t k = 0; k < c.channels; ++k) {
            EXPECT_EQ(delivered[i * c.channels + k], Tagged<Sample>(i, c.order[k]))
                << "sample frame " << i << " position " << k;
        }
    }
    EXPECT_EQ(delivered.back(), Sample(0x7777)) << "wrote past the frames";
}

TEST(ChannelOrder, DeliveredPositionTakesTheTabledDecodedChannel) {
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels");
        CheckCopy<uint16_t>(c);
        CheckCopy<uint32_t>(c);
    }
}

TEST(ChannelOrder, OnlyOneTwoAndFourChannelsKeepTheDecodedOrder) {
    for (const OrderCase& c : kOrderCases) {
        const bool identity = c.channels == 1 || c.channels == 2 || c.channels == 4;
        EXPECT_EQ(DeliveryOrderUnchanged(c.channels), identity) << c.channels << " channels";
    }
}

}  // namespace
