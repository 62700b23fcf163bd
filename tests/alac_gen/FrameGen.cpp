// Frames: the element sequence, channel element headers and bodies, and the
// values they decode to.
#include <algorithm>
#include <cstring>

#include "alac_gen/AlacGen.h"
#include "alac_gen/GenArithmetic.h"
#include "alac_gen/GenBits.h"
#include "alac_gen/PredictorInverse.h"
#include "alac_gen/ResidualCoder.h"
#include "alac_gen/Signals.h"

using namespace gen;

namespace {

// Element tags, written in three bits in front of each element. Tags 2 and 5 are not produced by
// this generator.
enum : uint32_t { kSce = 0, kCpe = 1, kLfe = 3, kDse = 4, kFil = 6, kEnd = 7 };
// The largest count the 5-bit coefCount field can hold. It also keeps `1u << coefCount` inside the
// 32-bit coefCounts mask.
constexpr uint32_t kMaxCoefs = 31;

// One channel's coding parameters as the element sends them. The coefficients are the starting
// values; CodeChannel works on a copy of them.
struct ChannelParams {
    uint32_t predMode = 0, quantShift = 0, historyFactor = 0, coefCount = 0;
    int16_t coefs[kMaxCoefs] = {};
};

// Draws mix usual values with the whole range each field can hold, so common and rare settings
// both turn up. Coefficients from coefCount on stay 0 and are not written.
ChannelParams ChooseParams(GenChoices& choices) {
    ChannelParams p;
    p.predMode = choices.Chance(15) ? choices.Range(1, 15) : 0;
    p.quantShift = choices.Chance(40) ? 9 : choices.Range(0, 15);
    p.historyFactor = choices.Chance(50) ? 4 : choices.Range(0, 7);
    p.coefCount = choices.Chance(30) ? (choices.Chance(50) ? 4 : 8) : choices.Range(0, kMaxCoefs);
    const uint32_t style = choices.Below(4);
    for (uint32_t k = 0; k < p.coefCount; ++k) {
        switch (style) {
            case 0: p.coefs[k] = 0; break;
            case 1: p.coefs[k] = int16_t(choices.SignedRange(-64, 64)); break;
            case 2:  // near a first-difference predictor at this shift
                // With quantShift 9 the first coefficient is 512 give or take 8 and the others lie
                // near 0. With quantShift 15 the value 32768 does not fit 16 bits, so Reduce turns
                // it into -32768 first.
                p.coefs[k] =
                    int16_t(k == 0 ? Reduce(int32_t(1u << p.quantShift), 16) + choices.SignedRange(-8, 8)
                                   : choices.SignedRange(-4, 4));
                break;
            default: p.coefs[k] = int16_t(choices.SignedBits(16)); break;
        }
    }
    return p;
}

// Takes 16 fixed bits and 16 more for each coefficient, so coefCount 4 makes 80 bits.
void PushParams(GenBits& w, const ChannelParams& p) {
    w.Push(p.predMode, 4).Push(p.quantShift, 4).Push(p.historyFactor, 3).Push(p.coefCount, 5);
    for (uint32_t k = 0; k < p.coefCount; ++k) w.Push(uint16_t(p.coefs[k]), 16);
}

// State shared by all elements of one frame. GenerateFrame fills it by position in a brace list,
// so the order of the fields up to `count` matters. The references must outlive it.
struct FrameBuild {
    GenChoices& choices;
    const GenConfig& config;
    const GenOptions& options;
    GenBits w;
    GenFrame frame;
    std::vector<int32_t> values;  // samplesPerFrame x channelCount
    // Starts at samplesPerFrame and only falls, so `values`, sized for the start, has room for
    // every later element.
    uint32_t count;               // the frame's sample count so far
    // Index of the next output channel to be filled; a pair moves it by two.
    uint32_t channel = 0;
    uint32_t elements = 0;  // channel elements written
    bool declared = false;  // an element has declared a sample count
};

// Channel residuals: predictor, running sum, codes. False when the coder
// cannot follow the decoder's history (the element is then sent raw).
bool CodeChannel(FrameBuild& b, const int32_t* samples, uint32_t n, const ChannelParams& params,
                 uint32_t chanBits, uint32_t startBit, ResidualCodes& codes) {
    std::vector<int32_t> residuals(n);
    // InvertPredictor gets a copy, so anything it does to the coefficients stays out of `params`,
    // which must keep the values sent in the element.
    ChannelParams working = params;
    if (InvertPredictor(samples, residuals.data(), n, working.coefs, params.coefCount, chanBits,
                        params.quantShift))
        codes.features |= kGenPredictionWraps;
    // The stages run in the reverse of decoding order: predictor first, then the running sum, then
    // the codes. A decoder sums before it predicts, so swapping the two calls would give other
    // samples.
    if (params.predMode != 0 && n > 1) InvertRunningSum(residuals.data(), n, chanBits);
    // The multiplication comes before the division, which drops the remainder: factor 4 with
    // historyMult 40 gives 40, factor 5 with historyMult 10 gives 50 / 4 = 12.
    const ResidualTuning tuning{b.config.initialHistory, params.historyFactor * b.config.historyMult / 4u,
                                b.config.kLimit};
    return EncodeResiduals(b.choices, residuals.data(), n, tuning, chanBits, startBit, codes);
}

void PushCodes(GenBits& w, const ResidualCodes& codes) {
    for (const CodeBits& c : codes.codes) w.PushWide(c.bits, c.length);
}

// Must count the same bits PushCodes writes, because WriteChannelElement derives the second
// channel's start bit from it.
uint64_t CodesLength(const ResidualCodes& codes) {
    uint64_t total = 0;
    for (const CodeBits& c : codes.codes) total += c.length;
    return total;
}

// Draws until a shift fits. Depth 16 refuses 2, since no bit would be left above the 16 carried
// apart. A compressed pair of depth 32 refuses 0, since its channels would need 33 bits; shifts 1
// and 2 remain, so the loop can end.
uint32_t ChooseShift(GenChoices& choices, uint32_t depth, bool pair, bool uncompressed) {
    for (;;) {
        uint32_t s = choices.Below(3);
        if (uncompressed && s != 0 && !choices.Chance(pair ? 30 : 20)) s = 0;
        if (depth < 8 * s + 1) continue;
        if (!uncompressed && pair && depth - 8 * s + 1 > 32) continue;
        if (!uncompressed && depth == 16 && s != 0 && choices.Chance(50)) continue;
        return s;
    }
}

struct Header {
    uint32_t type, shift;
    bool partial, uncompressed;
};

// Writes 23 bits, or 55 when the 32-bit sample count follows. The count is sent only with the
// partial flag; otherwise the element relies on the count already in force.
void PushHeader(GenBits& w, GenChoices& choices, const Header& h, uint32_t count) {
    w.Push(h.type, 3).Push(choices.Bits(4), 4).Push(0, 12);
    w.Push(h.partial, 1).Push(h.shift, 2).Push(h.uncompressed, 1);
    if (h.partial) w.Push(count >> 16, 16).Push(count & 0xFFFF, 16);
}

// One single or pair element at the current channel, written to `w` (which
// stands at the frame's current bit position mod 8), its values stored.
bool WriteChannelElement(FrameBuild& b, GenBits& w, const Header& h, const std::vector<int32_t>* pcm) {
    const uint32_t depth = b.config.bitDepth, n = b.count, s = h.shift;
    const bool pair = h.type == kCpe;
    const uint32_t cc = b.config.channelCount;
    PushHeader(w, b.choices, h, n);
    // The raw path cannot fail, which is why ChannelElement can fall back on it without checking
    // the result. The caller records its features.
    if (h.uncompressed) {
        // A raw pair is sent at full depth whatever its shift field says; a raw single element
        // loses the shifted bytes, so depth 24 with shift 1 sends 16 bits.
        const uint32_t width = pair ? depth : depth - 8 * s;
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t c = 0; c < (pair ? 2u : 1u); ++c) {
                const int32_t v = pcm[c][i];
                // The 64-bit shift keeps the mask right at width 32, where a 32-bit shift would be
                // undefined.
                w.Push(uint32_t(v) & uint32_t((uint64_t{1} << width) - 1), width);
                b.values[size_t(i) * cc + b.channel + c] = v;
            }
        }
        return true;
    }
    const uint32_t lowBits = 8 * s;
    // A pair needs one bit more because it may carry a difference: at 16 bits, 32767 - (-32768) =
    // 65535 takes 17 signed bits.
    const uint32_t chanBits = depth - lowBits + (pair ? 1 : 0);
    std::vector<int32_t> hi[2], low[2];
    for (uint32_t c = 0; c < (pair ? 2u : 1u); ++c) {
        hi[c].resize(n);
        low[c].resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            // The right shift rounds down, so high and low parts rejoin for negative samples too:
            // -3 with 8 low bits splits into -1 and 253, and -256 + 253 is -3 again.
            hi[c][i] = pcm[c][i] >> lowBits;
            low[c][i] = lowBits == 0 ? 0 : int32_t(uint32_t(pcm[c][i]) & ((1u << lowBits) - 1));
        }
    }
    // Both sets are drawn even for a single element, which uses only the first. The brace list
    // fixes the order of the draws.
    ChannelParams params[2] = {ChooseParams(b.choices), ChooseParams(b.choices)};
    std::vector<int32_t> targets[2];
    uint32_t ignored = 0;
    bool pairWide = false;
    uint32_t mixShift = 0;
    int32_t mixWeight = 0;
    if (pair) {
        const uint32_t style = b.choices.Below(10);
        // Styles 0 to 4 keep the shift small, 5 to 7 reach 31, and 8 and 9 go to 32 and above,
        // where MixTerm leaves only the product's sign.
        mixShift = style < 5   ? b.choices.Range(0, 8)
                   : style < 8 ? b.choices.Range(0, 31)
                               : b.choices.Range(32, 255);
        mixWeight = style < 3   ? 0
                    : style < 5 ? b.choices.SignedRange(-8, 8)
                                : b.choices.SignedRange(-128, 127);
        if (b.choices.Chance(20)) mixWeight = 0;
        targets[0].resize(n);
        targets[1].resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            // u must fit the pair's width; quieter samples always do.
            for (;;) {
                // Inverts the unmixing, which takes the term off u to get the second channel and
                // adds v to get the first. With samples 100 and 40, weight 1 and shift 1, v is 60,
                // the term 30 and u 70; back again, 70 - 30 = 40 and 40 + 60 = 100.
                const int32_t v = Sub(hi[0][i], hi[1][i]);
                const int32_t u = mixWeight == 0 ? hi[0][i] : Add(hi[1][i], MixTerm(mixWeight, v, mixShift));
                const int32_t second = mixWeight == 0 ? hi[1][i] : v;
                if (FitsSigned(u, chanBits) && FitsSigned(second, chanBits)) {
                    if (!FitsSigned(u, chanBits - 1) || !FitsSigned(second, chanBits - 1)) pairWide = true;
                    targets[0][i] = u;
                    targets[1][i] = second;
                    break;
                }
                // A large weight can push u out of range: with 17 bits, weight 100, shift 0 and
                // samples 1000 and 0, u is 100000, above 65535. One halving gives 50000, which
                // fits. Halving tends to 0, which always fits, so the loop ends. It changes `hi`,
                // so the expected output must be built from `hi` and not from `pcm`.
                hi[0][i] /= 2;
                hi[1][i] /= 2;
            }
        }
        w.Push(mixShift, 8).Push(uint32_t(mixWeight) & 0xFF, 8);
    } else {
        targets[0] = hi[0];
        // These 16 bits stand where a pair has its mixShift and mixWeight. Setting them at times
        // shows that a decoder ignores them.
        ignored = b.choices.Chance(10) ? b.choices.Bits(16) : 0;
        w.Push(ignored, 16);
    }
    // Features and coefficient counts gather in locals and reach the frame only after both
    // channels are coded, so an abandoned element leaves no mark on the coverage.
    uint64_t features = 0;
    uint32_t coefCounts = 0;
    for (uint32_t c = 0; c < (pair ? 2u : 1u); ++c) {
        PushParams(w, params[c]);
        coefCounts |= 1u << params[c].coefCount;
        if (params[c].quantShift == 0) features |= kGenQuantShiftZero;
        if (n != 0 && params[c].coefCount >= n) features |= kGenCoefsNotBelowCount;
        if (params[c].predMode != 0) features |= kGenRunningSum;
    }
    // Low parts alternate between the channels sample by sample and come before any codes, while
    // each channel's codes follow as one whole block.
    for (uint32_t i = 0; i < n && lowBits != 0; ++i)
        for (uint32_t c = 0; c < (pair ? 2u : 1u); ++c) w.Push(uint32_t(low[c][i]), lowBits);
    // `w` began at the frame's bit position mod 8, so this position mod 8 is also the one the
    // codes will have in the finished frame. The coder is given it as its start bit.
    uint64_t position = w.bitCount;
    for (uint32_t c = 0; c < (pair ? 2u : 1u); ++c) {
        ResidualCodes codes;
        // Leaves `w` half written; the caller must throw it away. Neither `b.values` nor the
        // frame's features have been touched yet.
        if (!CodeChannel(b, targets[c].data(), n, params[c], chanBits, uint32_t(position % 8), codes))
            return false;
        PushCodes(w, codes);
        position += CodesLength(codes);
        features |= codes.features;
        if (pair && (codes.features & kGenEscapeFullWidth)) features |= kGenPairEscapeFullWidth;
        if (pair && params[c].coefCount != 0 && (codes.features & kGenWideResidual))
            features |= kGenPairWidePredicted;
    }
    if (s == 1) features |= kGenShift1;
    if (s == 2) features |= kGenShift2;
    if (mixWeight != 0) features |= mixShift >= 32 ? kGenMixed | kGenMixShiftWide : kGenMixed;
    if (mixWeight < 0) features |= kGenMixNegative;
    if (pairWide) features |= kGenPairWideSample;
    if (ignored != 0) features |= kGenIgnoredBitsSet;
    b.frame.features |= features;
    b.frame.coefCounts |= coefCounts;
    // Stores what a decoder will rebuild, including any samples the pair loop made quieter.
    for (uint32_t c = 0; c < (pair ? 2u : 1u); ++c)
        for (uint32_t i = 0; i < n; ++i)
            b.values[size_t(i) * cc + b.channel + c] =
                int32_t((uint32_t(hi[c][i]) << lowBits) | uint32_t(low[c][i]));
    return true;
}

// The element's PCM: `depth`-bit values (narrower for a raw single element
// that carries shifted bytes, whose samples are that much narrower).
void ChoosePcm(FrameBuild& b, bool pair, uint32_t width, std::vector<int32_t>* pcm) {
    const uint32_t n = b.count;
    pcm[0].resize(n);
    MakeSignal(b.choices, pcm[0].data(), n, width);
    if (!pair) return;
    pcm[1].resize(n);
    if (b.choices.Chance(50)) MakeCompanion(b.choices, pcm[0].data(), pcm[1].data(), n, width);
    else MakeSignal(b.choices, pcm[1].data(), n, width);
}

// Settles the sample count before the shift, and both before the PCM, since the signal's length
// and width depend on them. Only then is the element written and the channel index moved on.
void ChannelElement(FrameBuild& b, uint32_t type) {
    const bool pair = type == kCpe;
    Header h{type, 0, false, b.choices.Chance(12)};
    // A sample count: declared by the first element that sets the flag,
    // repeated or lowered by later ones.
    if (b.choices.Chance(b.declared ? 25 : 30)) {
        h.partial = true;
        if (!b.declared) {
            const uint32_t spf = b.config.samplesPerFrame;
            const uint32_t pick = b.choices.Below(10);
            // Favours counts of 1 to 3, where a frame may be shorter than its predictor's
            // coefficient count.
            b.count = pick < 3 ? b.choices.Range(1, std::min(spf, 3u)) : b.choices.Range(1, spf);
            b.frame.features |= kGenPartial;
            // Counts as shrinking only if an earlier element already went out with the full
            // length; a first element has nothing to fall short of.
            if (b.elements != 0 && b.count != spf) b.frame.features |= kGenPartialShrinks;
        } else if (b.choices.Chance(40) && b.count > 1) {
            // Strictly below the current count. The test for a count above 1 keeps the range from
            // being empty when 0 is not allowed.
            b.count = b.choices.Range(b.options.allowEmpty ? 0 : 1, b.count - 1);
            b.frame.features |= kGenPartialShrinks;
        }
        b.declared = true;
    } else if (b.count != b.config.samplesPerFrame) {
        b.frame.features |= kGenPartialInherited;
    }
    h.shift = ChooseShift(b.choices, b.config.bitDepth, pair, h.uncompressed);
    // Must match the width WriteChannelElement uses for raw samples, or their top bits would be
    // cut off.
    const uint32_t width = h.uncompressed && !pair ? b.config.bitDepth - 8 * h.shift : b.config.bitDepth;
    std::vector<int32_t> pcm[2];
    ChoosePcm(b, pair, width, pcm);

    // The element is built apart (from the same bit position mod 8), so a
    // channel the coder cannot follow is sent raw instead.
    const uint32_t offset = uint32_t(b.w.bitCount % 8);
    // The leading zero bits stand for those already in the frame's last byte; AppendFrom merges
    // that byte and copies the rest whole.
    GenBits element;
    element.Push(0, offset);
    if (!WriteChannelElement(b, element, h, pcm)) {
        element = GenBits{};
        element.Push(0, offset);
        h.uncompressed = true;
        // The samples were drawn at full depth, so the shift has to return to 0: a raw single
        // element with shift 1 would send 8 bits too few. The PCM itself is unchanged by the
        // failed attempt.
        h.shift = 0;
        WriteChannelElement(b, element, h, pcm);
    }
    b.w.AppendFrom(element, offset);
    // Tested after the fallback, so an element that ended up raw is counted as raw.
    if (h.uncompressed) {
        b.frame.features |= kGenUncompressed;
        if (h.shift != 0) b.frame.features |= kGenUncompressedShifted;
        if (pair && b.config.bitDepth > 24) b.frame.features |= kGenUncompressedPairWide;
    }
    b.frame.features |= type == kCpe ? kGenPair : type == kLfe ? kGenLowFrequency : kGenSingle;
    b.channel += pair ? 2 : 1;
    ++b.elements;
}

// Writes straight to the frame's bits, because the optional padding depends on the true position
// in the frame.
void DataStream(FrameBuild& b) {
    b.w.Push(kDse, 3).Push(b.choices.Bits(4), 4);
    const bool aligned = b.choices.Chance(50);
    b.w.Push(aligned, 1);
    uint32_t count = b.choices.Range(0, 40);
    if (b.choices.Chance(15)) {
        const uint32_t extra = b.choices.Range(0, 255);
        b.w.Push(255, 8).Push(extra, 8);
        // The added byte extends 255, so an added 0 still means 255 bytes and the longest stream
        // has 510.
        count = 255 + extra;
        b.frame.features |= kGenDataStreamLong;
    } else {
        b.w.Push(count, 8);
    }
    if (aligned) {
        // The padding comes after the count and before the data, so the data bytes start on a byte
        // boundary.
        b.w.PadToByte();
        b.frame.features |= kGenDataStreamAligned;
    }
    for (uint32_t i = 0; i < count; ++i) b.w.Push(b.choices.Bits(8), 8);
    b.frame.features |= kGenDataStream;
}

void Fill(FrameBuild& b) {
    b.w.Push(kFil, 3);
    uint32_t count = b.choices.Range(0, 14);
    if (b.choices.Chance(30)) {
        const uint32_t extra = b.choices.Range(0, 255);
        b.w.Push(15, 4).Push(extra, 8);
        // The added byte counts from 14 and not 15: an added 0 gives 14 bytes, 255 gives 269.
        // Lengths up to 14 also fit the short form, so 14 can be written both ways.
        count = 15 + extra - 1;
        b.frame.features |= kGenFillLong;
    } else {
        b.w.Push(count, 4);
    }
    for (uint32_t i = 0; i < count; ++i) b.w.Push(b.choices.Bits(8), 8);
    b.frame.features |= kGenFill;
}

// Returns the tags of the channel elements in order. It needs 1 to 8 channels: the table has no
// further rows, and back() needs at least one element.
std::vector<uint32_t> ChooseLayout(GenChoices& choices, uint32_t channels, uint64_t& features) {
    static const std::vector<uint32_t> kStandard[9] = {{},
                                                       {kSce},
                                                       {kCpe},
                                                       {kSce, kCpe},
                                                       {kSce, kCpe, kSce},
                                                       {kSce, kCpe, kCpe},
                                                       {kSce, kCpe, kCpe, kLfe},
                                                       {kSce, kCpe, kCpe, kSce, kLfe},
                                                       {kSce, kCpe, kCpe, kCpe, kLfe}};
    std::vector<uint32_t> layout;
    if (choices.Chance(50)) {
        layout = kStandard[channels];
    } else {
        uint32_t ch = 0;
        while (ch < channels) {
            if (channels - ch >= 2 && choices.Chance(50)) {
                layout.push_back(kCpe);
                ch += 2;
            } else {
                layout.push_back(choices.Chance(15) ? kLfe : kSce);
                ch += 1;
            }
        }
        // A free draw can still land on the usual layout, so the result is compared before the
        // feature is set.
        if (layout != kStandard[channels]) features |= kGenOtherLayout;
    }
    // A pair where one channel is left: the rest of the frame is silence.
    if (layout.back() != kCpe && choices.Chance(5)) {
        // The layout now asks for one channel more than there are; GenerateFrame notices this when
        // it reaches the pair.
        layout.back() = kCpe;
        features |= kGenPairTail;
    } else if (choices.Chance(4)) {
        // Drops at least one element and may drop all of them. The channels left over stay at zero
        // in the expected output.
        layout.resize(choices.Below(uint32_t(layout.size())));
        features |= kGenEarlyEnd;
    }
    return layout;
}

}  // namespace

GenFrame GenerateFrame(GenChoices& choices, const GenConfig& config, const GenOptions& options) {
    FrameBuild b{choices, config, options, {}, {}, {}, config.samplesPerFrame};
    const uint32_t cc = config.channelCount;
    // Starts as silence, so channels that no element fills are already right.
    b.values.assign(size_t(config.samplesPerFrame) * cc, 0);
    // A frame of 0 sample frames, declared by its first channel element.
    bool emptyPending = options.allowEmpty && choices.Chance(2);
    const std::vector<uint32_t> layout = ChooseLayout(choices, cc, b.frame.features);
    for (uint32_t type : layout) {
        if (choices.Chance(8)) DataStream(b);
        if (choices.Chance(8)) Fill(b);
        if (type == kCpe && b.channel + 2 > cc) {
            // Only the tag is written, with no body. Marking all channels as done also keeps the
            // data stream after the loop from being added.
            b.w.Push(kCpe, 3);  // read no further; the frame is complete
            b.channel = cc;
            break;
        }
        if (emptyPending) {
            // The first element declares 0 sample frames.
            b.count = 0;
            Header h{type, 0, true, choices.Chance(50)};
            h.shift = ChooseShift(choices, config.bitDepth, type == kCpe, h.uncompressed);
            const uint32_t offset = uint32_t(b.w.bitCount % 8);
            GenBits element;
            element.Push(0, offset);
            // With a count of 0 no sample is looked up, so empty vectors are enough.
            std::vector<int32_t> none[2];
            WriteChannelElement(b, element, h, none);
            b.w.AppendFrom(element, offset);
            b.channel += type == kCpe ? 2 : 1;
            // Later elements then treat the count as declared: they repeat or inherit 0, since it
            // cannot go lower.
            b.declared = true;
            emptyPending = false;
            b.frame.features |= kGenEmpty | kGenPartial;
            continue;
        }
        ChannelElement(b, type);
    }
    // Further elements are added only while channels are missing, as a decoder stops reading once
    // the last one is filled.
    if (b.channel < cc) {
        if (choices.Chance(30)) DataStream(b);
    }
    // Encoders end every frame with an end element; after the last channel
    // element it is not read.
    b.w.Push(kEnd, 3).PadToByte();
    b.frame.sampleCount = b.count;
    // Elements written before the count fell stored more samples than the frame yields. The values
    // are interleaved, so cutting the end drops the surplus from every channel at once.
    b.values.resize(size_t(b.count) * cc);
    b.frame.values = std::move(b.values);
    b.frame.bytes = std::move(b.w.bytes);
    return b.frame;
}
