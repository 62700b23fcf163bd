// The configuration record, its choice, the output the format defines for
// decoded values, and the stream's channel order.
#include <cstring>

#include "alac_gen/AlacGen.h"

namespace {

// Appends the low `bytes` bytes of value, most significant first; higher bits are dropped. With 4
// bytes, 4096 becomes 00 00 10 00.
void PutBE(std::vector<uint8_t>& out, uint32_t value, uint32_t bytes) {
    for (uint32_t i = bytes; i-- > 0;) out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

// The fields are packed without gaps in the order the decoder's init parses, 24 bytes in all, so
// neither the order nor a width can change on its own.
std::vector<uint8_t> ConfigRecord(const GenConfig& c) {
    std::vector<uint8_t> out;
    PutBE(out, c.samplesPerFrame, 4);
    PutBE(out, 0, 1);  // compatible version
    PutBE(out, c.bitDepth, 1);
    PutBE(out, c.historyMult, 1);
    PutBE(out, c.initialHistory, 1);
    PutBE(out, c.kLimit, 1);
    PutBE(out, c.channelCount, 1);
    PutBE(out, c.maxRun, 2);
    PutBE(out, c.maxFrameBytes, 4);
    PutBE(out, c.avgBitRate, 4);
    PutBE(out, c.sampleRate, 4);
    return out;
}

GenConfig ChooseConfig(GenChoices& choices, const GenOptions& options) {
    GenConfig c;
    c.channelCount = uint8_t(choices.Range(1, 8));
    static const uint8_t kDepths[4] = {16, 20, 24, 32};
    c.bitDepth = choices.Chance(75) ? kDepths[choices.Below(4)] : uint8_t(choices.Range(16, 32));
    const uint32_t most = options.maxFrameLength;
    const uint32_t pick = choices.Below(20);
    // Out of 20: 2 give 4096, 6 a tiny frame, 9 a medium one and 3 a long one.
    uint32_t length = pick < 2    ? 4096
                      : pick < 8  ? choices.Range(1, 64)
                      : pick < 17 ? choices.Range(65, 1024)
                                  : choices.Range(1025, 8192);
    // The cap is tested first, so a smaller cap draws no decision here.
    if (most >= 65536 && choices.Chance(1)) length = 65536;
    // A length over the cap is redrawn, not clipped: with a cap of 1200, 4096 becomes anything
    // from 1 to 1200.
    c.samplesPerFrame = length <= most ? length : choices.Range(1, most);
    c.historyMult = choices.Chance(60) ? 40 : uint8_t(choices.Range(0, 255));
    c.initialHistory = choices.Chance(60) ? 10 : uint8_t(choices.Range(0, 255));
    const uint32_t k = choices.Below(10);
    // Half the configurations use 14, three in ten 0 to 32, and the rest any byte, so limits above
    // 32 occur too.
    c.kLimit = k < 5 ? 14 : k < 8 ? uint8_t(choices.Range(0, 32)) : uint8_t(choices.Range(0, 255));
    c.maxRun = choices.Chance(80) ? 255 : uint16_t(choices.Bits(16));
    c.maxFrameBytes = choices.Chance(50) ? 0 : choices.Bits(20);
    c.avgBitRate = choices.Chance(50) ? 0 : choices.Bits(24);
    static const uint32_t kRates[4] = {44100, 48000, 96000, 8000};
    c.sampleRate = choices.Chance(80) ? kRates[choices.Below(4)] : choices.Range(1, 768000);
    return c;
}

// Depth must be at least 16, or the unsigned shift wraps. Low bits are cut without rounding: at 20
// bits the shift is 4, and -1 stays -1.
std::vector<int16_t> ExpectedInt16(const GenFrame& frame, const GenConfig& config) {
    std::vector<int16_t> out(frame.values.size());
    const uint32_t shift = config.bitDepth - 16u;
    for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(uint16_t(uint32_t(frame.values[i] >> shift)));
    return out;
}

std::vector<float> ExpectedFloat(const GenFrame& frame, const GenConfig& config) {
    std::vector<float> out(frame.values.size());
    // The scale is a power of two, so only the conversion to float can round; at 16 bits, -32768
    // becomes -1.0.
    const float scale = 1.0f / float(uint64_t{1} << (config.bitDepth - 1));
    for (size_t i = 0; i < out.size(); ++i) out[i] = float(frame.values[i]) * scale;
    return out;
}

// Entry k is the decoded channel delivered in place k: with 3 channels, decoded channel 1 comes
// first and 0 last. channelCount must not exceed 8.
const uint8_t* StreamChannelOrder(uint32_t channelCount) {
    static const uint8_t kOrders[9][8] = {
        {},
        {0},
        {0, 1},
        {1, 2, 0},
        {0, 1, 2, 3},
        {1, 2, 0, 3, 4},
        {1, 2, 0, 5, 3, 4},
        {1, 2, 0, 6, 3, 4, 5},
        {3, 4, 0, 7, 5, 6, 1, 2},
    };
    return kOrders[channelCount];
}
