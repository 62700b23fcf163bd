// The frame length read from a frame's first element header alone, as the
// CAF reader reads it from a stream's last packet.
#include <gtest/gtest.h>

#include <vector>

#include "alac/FrameLength.h"
#include "alac_frame/BitWriter.h"

namespace {

// An element header: type, instance tag, 12 unused bits, partial-frame bit,
// shift, uncompressed bit, then the count when partial.
std::vector<uint8_t> Header(uint32_t type, bool partial, uint32_t count) {
    BitWriter w;
    w.Push(type, 3).Push(0, 4).Push(0, 12).Push(partial ? 1 : 0, 1).Push(0, 2).Push(0, 1);
    if (partial) w.Push(count, 32);
    w.Push(0, 9);  // what follows in the frame
    return w.PadToByte().bytes;
}

struct LengthCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t expected;
};

std::vector<uint8_t> FirstBytes(std::vector<uint8_t> bytes, size_t count) {
    bytes.resize(count);
    return bytes;
}

TEST(StatedFrameLength, IsTheFirstAudioElementsCountOrTheConfigurationsLength) {
    const LengthCase cases[] = {
        {"a pair marked partial", Header(1, true, 3140), 3140},
        {"a single channel marked partial", Header(0, true, 1), 1},
        {"a low-frequency element marked partial", Header(3, true, 4095), 4095},
        {"a partial count of 0", Header(1, true, 0), 0},
        {"a whole frame", Header(1, false, 0), 4096},
        {"a count above the frame length", Header(1, true, 5000), 4096},
        {"a fill element first", Header(6, true, 100), 4096},
        {"a data stream element first", Header(4, true, 100), 4096},
        {"six bytes: the count does not fit", FirstBytes(Header(1, true, 100), 6), 4096},
        {"no bytes", {}, 4096},
    };
    for (const LengthCase& c : cases) {
        EXPECT_EQ(StatedFrameLength(c.bytes.data(), uint32_t(c.bytes.size()), 4096), c.expected) << c.name;
    }
}

}  // namespace
