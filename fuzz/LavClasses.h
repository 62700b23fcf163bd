// The parts of the legal frame syntax that libavcodec 5.1's ALAC decoder
// refuses or misreads, each checked against the frame format (fuzz/README.md
// gives the reasoning for each). The differential target compares with
// libavcodec only outside them.
#pragma once

#include <cstdint>

#include "alac_gen/AlacGen.h"

// Frame features whose frames libavcodec does not decode as the format says.
constexpr uint64_t kLavMisreadFeatures =
    kGenDataStream | kGenFill | kGenEmpty | kGenUncompressedShifted | kGenPairTail | kGenEarlyEnd |
    kGenRunningSum | kGenQuantShiftZero | kGenCoefsNotBelowCount | kGenRunAtHistoryZero | kGenMixShiftWide |
    kGenPartialShrinks | kGenOtherLayout | kGenMixNegative | kGenUncompressedPairWide |
    kGenPairWidePredicted | kGenPartialInherited | kGenRunParameterAboveLimit | kGenPredictionWraps |
    kGenMaxValueAfterRun;

// Configurations it refuses: depths other than 16, 20, 24 and 32, and
// kLimit 0.
inline bool LavRefusesConfig(const GenConfig& c) {
    const bool depth = c.bitDepth == 16 || c.bitDepth == 20 || c.bitDepth == 24 || c.bitDepth == 32;
    return !depth || c.kLimit == 0;
}

inline bool LavComparable(const GenConfig& c, const GenFrame& f) {
    return !LavRefusesConfig(c) && (f.features & kLavMisreadFeatures) == 0;
}

// libavcodec's channel order: decoded channel LavChannelOrder(count)[k] at
// its output position k. The stream's order, but for 4 channels, which it
// also reorders (as for 3 and 5: the pair first, then the centre).
inline const uint8_t* LavChannelOrder(uint32_t channelCount) {
    static const uint8_t kFour[4] = {1, 2, 0, 3};
    return channelCount == 4 ? kFour : StreamChannelOrder(channelCount);
}
