// A generator of valid ALAC frames with known decoded output. It starts
// from chosen PCM and inverts every stage of decoding (low bytes carried
// apart, channel-pair mixing, the adaptive predictor with its coefficient
// updates, the running sum, the adaptive Golomb-Rice coder with its history,
// zero runs and escapes), so the frame decodes, by the format's arithmetic,
// to exactly that PCM. Written from the frame format alone, apart from the
// decoder it checks.
#pragma once

#include <cstdint>
#include <vector>

#include "alac_gen/GenChoices.h"

// The codec configuration record's fields (stored big-endian, 24 bytes).
struct GenConfig {
    uint32_t samplesPerFrame = 4096;
    uint8_t bitDepth = 16;
    uint8_t historyMult = 40;
    uint8_t initialHistory = 10;
    uint8_t kLimit = 14;
    uint8_t channelCount = 2;
    uint16_t maxRun = 255;
    uint32_t maxFrameBytes = 0;
    uint32_t avgBitRate = 0;
    uint32_t sampleRate = 44100;
};

std::vector<uint8_t> ConfigRecord(const GenConfig& config);

// What a frame uses of the syntax, so that a run can show it covered
// everything and a comparison can leave out a class another decoder cannot
// read.
enum GenFeature : uint64_t {
    kGenSingle = 1ull << 0,
    kGenPair = 1ull << 1,
    kGenLowFrequency = 1ull << 2,
    kGenDataStream = 1ull << 3,
    kGenDataStreamLong = 1ull << 4,  // byte count 255 and an added byte
    kGenDataStreamAligned = 1ull << 5,
    kGenFill = 1ull << 6,
    kGenFillLong = 1ull << 7,        // count field 15 and an added byte
    kGenPartial = 1ull << 8,         // a partialFrame sample count
    kGenPartialShrinks = 1ull << 9,  // a later element declares fewer samples
    kGenEmpty = 1ull << 10,          // sample count 0
    kGenUncompressed = 1ull << 11,
    kGenUncompressedShifted = 1ull << 12,  // an uncompressed element with shiftBytes > 0
    kGenShift1 = 1ull << 13,
    kGenShift2 = 1ull << 14,
    kGenMixed = 1ull << 15,         // mixWeight not 0
    kGenMixShiftWide = 1ull << 16,  // mixWeight not 0 and mixShift 32 or more
    kGenRunningSum = 1ull << 17,    // predMode not 0
    kGenZeroRun = 1ull << 18,
    kGenZeroRunEscaped = 1ull << 19,
    kGenZeroRunLong = 1ull << 20,           // a run of 65535 (z stays 0)
    kGenEscape = 1ull << 21,                // an escaped residual
    kGenEscapeAbove16 = 1ull << 22,         // an escaped value above 65535 (clamps the history)
    kGenKZero = 1ull << 23,                 // Rice parameter 0 (kLimit 0)
    kGenWindowCut = 1ull << 24,             // a code reaching past its 32-bit window (zero bits)
    kGenPairTail = 1ull << 25,              // a pair element in the last channel: zero fill
    kGenEarlyEnd = 1ull << 26,              // an end element before every channel was written
    kGenIgnoredBitsSet = 1ull << 27,        // the 16 unread bits of a single element not 0
    kGenHistoryWraps = 1ull << 28,          // historyMult x history passed 32 bits
    kGenWideResidual = 1ull << 29,          // a residual using the channel's full width
    kGenQuantShiftZero = 1ull << 30,        // a channel with quantShift 0
    kGenCoefsNotBelowCount = 1ull << 31,    // coefCount at least the sample count
    kGenRunAtHistoryZero = 1ull << 32,      // a zero run read while the history is 0
    kGenOtherLayout = 1ull << 33,           // elements other than the usual layout of the channel count
    kGenMixNegative = 1ull << 34,           // a negative mixWeight
    kGenPairWideSample = 1ull << 35,        // a pair's u or v needing the pair's extra bit
    kGenUncompressedPairWide = 1ull << 36,  // an uncompressed pair of more than 24 bits a sample
    kGenEscapeFullWidth = 1ull << 37,       // an escaped value with its top bit (of chanBits) set
    kGenPairEscapeFullWidth = 1ull << 38,   // the same in a channel pair element
    kGenPairWidePredicted = 1ull << 39,  // a pair channel with coefficients and a residual of its full width
    kGenPartialInherited =
        1ull << 40,  // a later element takes the frame's lowered count without declaring it
    kGenRunParameterAboveLimit = 1ull << 41,  // a zero run's Rice parameter above kLimit
    kGenPredictionWraps = 1ull << 42,         // a prediction's sum of products passed 32 bits
    kGenMaxValueAfterRun = 1ull << 43,        // a value of 65535 right after a short zero run (d = 65536)
    kGenFeatureCount = 44,
};

struct GenFrame {
    std::vector<uint8_t> bytes;
    uint32_t sampleCount = 0;  // sample frames the frame decodes to
    // sampleCount x channelCount values, interleaved in the frame's element
    // order, as 32-bit values before conversion to 16-bit or float.
    std::vector<int32_t> values;
    uint64_t features = 0;
    uint32_t coefCounts = 0;  // bit c: a compressed channel with coefCount c
};

struct GenOptions {
    uint32_t maxFrameLength = 4608;  // largest samplesPerFrame chosen
    bool allowEmpty = true;          // frames of 0 sample frames
};

GenConfig ChooseConfig(GenChoices& choices, const GenOptions& options);
GenFrame GenerateFrame(GenChoices& choices, const GenConfig& config, const GenOptions& options);

// The decoded output the format defines for the values: 16-bit
// (x >> (bitDepth - 16)) and float (x times 2^-(bitDepth - 1)).
std::vector<int16_t> ExpectedInt16(const GenFrame& frame, const GenConfig& config);
std::vector<float> ExpectedFloat(const GenFrame& frame, const GenConfig& config);

// The delivered order of a stream's channels: output position k takes
// decoded channel StreamChannelOrder(count)[k].
const uint8_t* StreamChannelOrder(uint32_t channelCount);

// An MP4 file with one ALAC track holding the frames as its packets, one
// chunk, each packet lasting its frame's sample count.
std::vector<uint8_t> WrapInMp4(const GenConfig& config, const std::vector<GenFrame>& frames);
