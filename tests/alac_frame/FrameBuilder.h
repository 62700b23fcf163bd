// Element layouts for hand-made frames, on top of BitWriter.
#pragma once

#include <cstdint>
#include <vector>

#include "alac_frame/BitWriter.h"

enum : uint32_t {
    kSce = 0,  // single channel element
    kCpe = 1,  // channel pair element
    kLfe = 3,
    kDse = 4,  // data stream element
    kFil = 6,  // fill element
    kEnd = 7,
};

struct ChannelHeaderFields {
    uint32_t type = kSce;
    uint32_t reserved = 0;
    bool partial = false;
    uint32_t shiftBytes = 0;
    bool uncompressed = true;
    uint32_t sampleCount = 0;  // written only when partial
};

inline void PushChannelHeader(BitWriter& w, const ChannelHeaderFields& h) {
    w.Push(h.type, 3).Push(0, 4).Push(h.reserved, 12);
    w.Push(h.partial, 1).Push(h.shiftBytes, 2).Push(h.uncompressed, 1);
    if (h.partial) w.Push(h.sampleCount >> 16, 16).Push(h.sampleCount & 0xFFFF, 16);
}

inline void PushSamples(BitWriter& w, const std::vector<int32_t>& samples, uint32_t width) {
    for (int32_t s : samples) w.PushSigned(s, width);
}

// An uncompressed pair interleaves its two channels per sample frame.
inline void PushSamplePairs(BitWriter& w, const std::vector<int32_t>& first,
                            const std::vector<int32_t>& second, uint32_t width) {
    for (size_t i = 0; i < first.size(); ++i) w.PushSigned(first[i], width).PushSigned(second[i], width);
}

struct ChannelParamFields {
    uint32_t predMode = 0;
    uint32_t quantShift = 0;
    uint32_t historyFactor = 0;
    std::vector<int16_t> coefs;
};

inline void PushChannelParams(BitWriter& w, const ChannelParamFields& p) {
    w.Push(p.predMode, 4).Push(p.quantShift, 4).Push(p.historyFactor, 3);
    w.Push(uint32_t(p.coefs.size()), 5);
    for (int16_t c : p.coefs) w.Push(uint16_t(c), 16);
}

// Residuals written as escapes: nine 1 bits, then the folded value in
// chanBits bits. With historyFactor 0 the history never moves from the
// configuration's initialHistory, and with that at 128 or more no zero run
// is ever expected, so any residuals can be written this way.
inline void PushEscapedResiduals(BitWriter& w, const std::vector<int32_t>& residuals, uint32_t chanBits) {
    for (int32_t r : residuals) {
        const uint32_t folded = r >= 0 ? uint32_t(r) * 2 : uint32_t(-(int64_t(r) + 1)) * 2 + 1;
        w.Push(0x1FF, 9).Push(folded, chanBits);
    }
}

inline void PushEnd(BitWriter& w) { w.Push(kEnd, 3).PadToByte(); }
