// The largest packet a configuration allows, at the ends of what a stream
// can be configured with: never below twice the frame's widest uncompressed
// form (32-bit samples), never above the ceiling, and no wrap on 32-bit
// targets however long the frame the record claims.
#include <gtest/gtest.h>

#include <cstdint>

#include "alac/AlacDecoder.h"
#include "stream/PacketBound.h"

namespace {

struct BoundCase {
    uint32_t samplesPerFrame;
    uint8_t channels;
    uint32_t maxFrameBytes;
    uint64_t atLeast;
};

const BoundCase kBounds[] = {
    {1, 1, 0, 2 * 4},
    {4096, 2, 0, 2 * 4096 * 2 * 4},
    {65536, 8, 0, 2 * 65536 * 8 * 4},
    // A stated maximum is taken when larger and within the ceiling.
    {4096, 2, 5u << 20, 5u << 20},
    {4096, 2, kLargestPacketCeiling + 1, 2 * 4096 * 2 * 4},
    // No stream is built with these; they must not wrap to a small bound.
    {0xFFFFFFFFu, 8, 0, kLargestPacketCeiling},
    {0x20000000u, 8, 0, kLargestPacketCeiling},
};

TEST(PacketBound, CoversTheUncompressedFrameTwiceAndStaysWithinTheCeiling) {
    for (const BoundCase& c : kBounds) {
        AlacConfig config{};
        config.samplesPerFrame = c.samplesPerFrame;
        config.channelCount = c.channels;
        config.bitDepth = 32;
        config.maxFrameBytes = c.maxFrameBytes;
        const uint32_t bound = LargestPacketBytes(config);
        EXPECT_GE(bound, c.atLeast) << c.samplesPerFrame << " x " << int(c.channels) << ", stated "
                                    << c.maxFrameBytes;
        EXPECT_LE(bound, kLargestPacketCeiling) << c.samplesPerFrame << " x " << int(c.channels);
    }
}

}  // namespace
