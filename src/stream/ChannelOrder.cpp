/*
 * Inverts each delivery order at compile time, so DecodedPositions only picks a finished table by
 * channel count; the tables are static, so the pointer it returns stays valid and needs no
 * freeing.
 */
#include "stream/ChannelOrder.h"

namespace {

// p, output position k taking decoded channel kOrderN[k].
constexpr uint8_t kOrder3[] = {1, 2, 0};
constexpr uint8_t kOrder5[] = {1, 2, 0, 3, 4};
constexpr uint8_t kOrder6[] = {1, 2, 0, 5, 3, 4};
constexpr uint8_t kOrder7[] = {1, 2, 0, 6, 3, 4, 5};
constexpr uint8_t kOrder8[] = {3, 4, 0, 7, 5, 6, 1, 2};

// Where decoded channel c goes: k with kOrder[k] == c.
template <uint32_t kChannels>
struct Positions {
    uint8_t of[kChannels];
};

template <uint32_t kChannels>
constexpr Positions<kChannels> Invert(const uint8_t (&order)[kChannels]) {
    Positions<kChannels> positions{};
    // Each order names every channel below kChannels once; a repeated one would leave another's
    // entry at 0. For {1, 2, 0} this gives {2, 0, 1}: decoded channel 0 goes to position 2.
    for (uint32_t k = 0; k < kChannels; ++k) positions.of[order[k]] = uint8_t(k);
    return positions;
}

constexpr Positions<3> kPositions3 = Invert(kOrder3);
constexpr Positions<5> kPositions5 = Invert(kOrder5);
constexpr Positions<6> kPositions6 = Invert(kOrder6);
constexpr Positions<7> kPositions7 = Invert(kOrder7);
constexpr Positions<8> kPositions8 = Invert(kOrder8);

}  // namespace

const uint8_t* DecodedPositions(uint32_t channelCount) {
    switch (channelCount) {
        case 3: return kPositions3.of;
        case 5: return kPositions5.of;
        case 6: return kPositions6.of;
        case 7: return kPositions7.of;
        case 8: return kPositions8.of;
        default: return nullptr;
    }
}
