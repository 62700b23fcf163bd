// Random inputs for the kernels, shared by the tests of the plain loops and
// of each kernel level (KernelLevelTest.cpp).
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "alac/Predictor.h"
#include "alac/ResidualDecoder.h"

constexpr int32_t kTableSize = 32;  // coefficient tables as the frame decoder holds them

// One channel's predictor input.
struct ChannelInput {
    std::vector<int32_t> residuals;
    std::vector<int16_t> coefs;
    int32_t coefCount;
    int32_t chanBits;
    int32_t quantShift;
};

class RandomBlocks {
public:
    explicit RandomBlocks(uint32_t seed) : random_(seed) {}

    int32_t Pick(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random_);
    }

    int32_t PickCoefCount() {
        const int32_t coefCounts[] = {4, 8, 4, 8, 6, 6, 0, 1, 2, 3, 5, 7, 9, 16, 30, 31};
        return coefCounts[Pick(0, 15)];
    }

    // Every length class around the warm-up, short blocks and whole frames.
    int32_t PickCount(int32_t coefCount) {
        const int32_t countKinds[] = {
            0, 1, 2, coefCount, coefCount + 1, coefCount + 2, coefCount + 3, Pick(1, 40), Pick(1, 4096)};
        return countKinds[Pick(0, 8)];
    }

    ChannelInput Channel(int32_t coefCount, int32_t count) {
        ChannelInput c{std::vector<int32_t>(size_t(count > 0 ? count : 0)), std::vector<int16_t>(kTableSize),
                       coefCount, 0, 0};
        const int32_t widthKinds[] = {16, 17, 24, 25, 26, 28, 32, 33, Pick(1, 32)};
        c.chanBits = widthKinds[Pick(0, 8)];
        c.quantShift = Pick(0, 3) == 0 ? Pick(16, 31) : Pick(0, 15);
        const int32_t spread =
            std::vector<int32_t>{3, 200, 40000, 1 << 30, (1 << 30) + 1, INT_MAX}[Pick(0, 5)];
        // near-silence: the lanes give way to the fixed-order loop when
        // more than two thirds of the residuals are zero
        const int32_t zeroShare = std::vector<int32_t>{0, 0, 0, 60, 67, 75}[Pick(0, 5)];
        for (int32_t& r : c.residuals) r = Pick(0, 99) < zeroShare ? 0 : Pick(-spread, spread);
        const int coefKind = Pick(0, 3);
        // kind 3: as large as a block of this length can take without any
        // coefficient passing 32767, or one more
        const int32_t roomy = 32767 - count + Pick(0, 1);
        for (int16_t& coef : c.coefs)
            coef = int16_t(coefKind == 0   ? Pick(-1500, 1500)
                           : coefKind == 1 ? Pick(-32768, 32767)
                           : coefKind == 2 ? (Pick(0, 1) ? 32767 - Pick(0, 2) : -32768 + Pick(0, 2))
                                           : (Pick(0, 1) ? roomy : -roomy));
        return c;
    }

private:
    std::mt19937 random_;
};


// A pair's two channels as the frame decoder hands them to
// UnpredictBlockPair: one count, often one coefficient count and one width;
// one pair in four has a coefficient count of sharedCounts on both channels
// and one width, half of those one shift as well (the shapes the pair loops
// in shared registers take).
struct PairInput {
    ChannelInput channels[2];
    int32_t count;
    bool inPlace;  // the residuals in the output, as the frame decoder has them
};

inline PairInput RandomPair(RandomBlocks& random, const std::vector<int32_t>& sharedCounts) {
    const bool sharedShape = random.Pick(0, 3) == 0;
    const int32_t firstCount = sharedShape
                                   ? sharedCounts[size_t(random.Pick(0, int32_t(sharedCounts.size()) - 1))]
                                   : random.PickCoefCount();
    const int32_t secondCount = sharedShape || random.Pick(0, 1) ? firstCount : random.PickCoefCount();
    const int32_t count = random.PickCount(std::max(firstCount, secondCount));
    PairInput pair{{random.Channel(firstCount, count), random.Channel(secondCount, count)}, count, false};
    if (sharedShape || random.Pick(0, 1)) pair.channels[1].chanBits = pair.channels[0].chanBits;
    if (sharedShape && random.Pick(0, 1)) pair.channels[1].quantShift = pair.channels[0].quantShift;
    pair.inPlace = random.Pick(0, 1) != 0;
    return pair;
}

// One channel of a pair as made: its samples with guard entries after them
// (sentinels where nothing may be written), and its coefficient table.
struct PairChannel {
    std::vector<int32_t> output;
    std::vector<int16_t> coefs;
};

struct PairMade {
    PairChannel channels[2];
};

inline PairMade MakePair(const PairInput& pair, size_t guard, int32_t sentinel, const AlacKernels& kernels) {
    PairMade made;
    PredictorBlock blocks[2];
    for (int k = 0; k < 2; ++k) {
        const ChannelInput& in = pair.channels[k];
        PairChannel& out = made.channels[k];
        out.output = pair.inPlace ? in.residuals : std::vector<int32_t>{};
        out.output.resize(size_t(pair.count > 0 ? pair.count : 0) + guard, sentinel);
        out.coefs = in.coefs;
        const int32_t* residuals = pair.inPlace ? out.output.data() : in.residuals.data();
        blocks[k] = PredictorBlock{residuals,    out.output.data(), out.coefs.data(),
                                   in.coefCount, in.chanBits,       in.quantShift};
    }
    UnpredictBlockPair(blocks[0], blocks[1], pair.count, kernels);
    return made;
}

// Blocks built to go wrong in a walk that lets a value wrap: the plain loop
// wraps the 16-bit coefficients and the running e, and the fast paths must
// do the same.
struct WrapCase {
    const char* name;
    ChannelInput input;
};

inline std::vector<WrapCase> WrapCases() {
    const int32_t count = 3000;
    // A slow rise with positive residuals moves every coefficient up by one
    // per sample, so these pass 32767 a few samples before the end.
    const int16_t nearTop = int16_t(32767 - count + 12);
    std::vector<int32_t> rise(count, 1);
    // Alternating full-scale 28-bit samples give differences near 2^28 whose
    // weighted sum over the window passes 2^31.
    std::vector<int32_t> swing(count);
    for (int32_t j = 0; j < count; ++j) swing[j] = (j % 2 ? 1 : -1) * ((1 << 27) - 1 - j % 5);
    std::vector<int32_t> withMin(count, 3);
    withMin[count / 2] = INT_MIN;
    return {
        {"coefficients pass 32767", {rise, std::vector<int16_t>(8, nearTop), 6, 25, 31}},
        {"coefficients pass 32767, 2 of them", {rise, {nearTop, nearTop}, 2, 17, 31}},
        {"window sums pass 2^31", {swing, {100, -20, 7, 3, -1, 0, 5, 9}, 8, 28, 0}},
        {"an INT_MIN residual", {withMin, {300, -200, 50, 10}, 4, 17, 9}},
    };
}

// GolombParams with the mask that belongs to kLimit.
inline GolombParams Params(uint32_t history, uint32_t historyMult, uint32_t kLimit) {
    const uint32_t kMask = kLimit >= 32 ? 0xFFFFFFFFu : (1u << kLimit) - 1;
    return GolombParams{history, historyMult, kLimit, kMask};
}

// One channel's residual codes: a packet, where the reader starts in its
// first byte, and how it is decoded.
struct ResidualInput {
    std::vector<uint8_t> bytes;
    uint32_t startBit;
    GolombParams params;
    uint32_t count;
    uint32_t chanBits;
};

// Packets of every density (random, mostly ones, whole bytes of ones,
// mostly zeros, sparse ones for long zero runs), histories on both sides of the zero-run and wrapping
// bounds, multipliers and Rice limits beyond what encoders write, counts
// from 1 to 3000 and every escape width.
class RandomStreams {
public:
    explicit RandomStreams(uint32_t seed) : random_(seed) {}

    ResidualInput Next() {
        const uint32_t histories[] = {0, 10, 127, 128, 6656, 65535, 0x3FFFFFFF, 0x40000000, 0xFFFFFFFF};
        ResidualInput in;
        in.bytes.resize(Pick(1, 300));
        const uint32_t fill = Pick(0, 4);
        for (uint8_t& byte : in.bytes) {
            const uint8_t noise = uint8_t(Pick(0, 255));
            const uint8_t other = uint8_t(Pick(0, 255));
            // fill 4: whole bytes of ones among random ones, so escapes of
            // every length start and end at every bit of a byte
            byte = fill == 0   ? noise
                   : fill == 1 ? uint8_t(noise | other | 0x6D)
                   : fill == 2 ? uint8_t(noise & other)
                   : fill == 3 ? uint8_t(noise & other & uint8_t(Pick(0, 255)) & 0x5A)
                               : (Pick(0, 3) != 0 ? uint8_t(0xFF) : noise);
        }
        const uint32_t history = Pick(0, 3) ? histories[Pick(0, 5)] : histories[Pick(6, 8)];
        const uint32_t mult = Pick(0, 7) ? Pick(0, 446) : uint32_t(random_());
        const uint32_t kLimit = Pick(0, 3) ? 14 : Pick(0, 40);
        in.params = Params(history, mult, kLimit);
        in.count = Pick(0, 3) ? Pick(1, 200) : Pick(1, 3000);
        in.chanBits = Pick(0, 3) ? Pick(16, 25) : Pick(1, 32);
        in.startBit = Pick(0, 7);
        return in;
    }

private:
    uint32_t Pick(uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random_);
    }

    std::mt19937 random_;
};
