// Builds Matroska bytes for tests: Element(id, {children}) with its size
// worked out, sizes of any length or unknown, the EBML header, Info, Tracks
// and blocks with each of the three lacings (or none), so that a layout or
// a damaged file is one expression.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "mp4/BoxBuilder.h"

namespace elements {

using boxes::Bytes;
using boxes::Cat;
using boxes::Zeros;

// The ID as the file holds it: its bytes from the first non-zero one.
inline Bytes Id(uint32_t id) {
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty() || (id >> shift) != 0) out.push_back(uint8_t(id >> shift));
    }
    return out;
}

// A variable-length integer of `length` bytes (0: the fewest that hold the
// value without making it all ones).
inline Bytes Vint(uint64_t value, int length = 0) {
    if (length == 0) {
        length = 1;
        while (length < 8 && value >= (uint64_t{1} << (7 * length)) - 1) ++length;
    }
    Bytes out(size_t(length), 0);
    for (int i = length - 1; i >= 0; --i, value >>= 8) out[size_t(i)] = uint8_t(value);
    out[0] |= uint8_t(0x80 >> (length - 1));
    return out;
}
// All value bits one: an unknown size.
inline Bytes UnknownSize(int length = 1) {
    Bytes out(size_t(length), 0xFF);
    out[0] = uint8_t(0xFF >> (length - 1));
    return out;
}

inline Bytes RawElement(uint32_t id, const Bytes& size, const Bytes& data = {}) {
    return Cat({Id(id), size, data});
}
inline Bytes Element(uint32_t id, const Bytes& data) { return RawElement(id, Vint(data.size()), data); }
inline Bytes Element(uint32_t id, std::initializer_list<Bytes> children) {
    return Element(id, Cat(children));
}
inline Bytes UnknownSizeElement(uint32_t id, std::initializer_list<Bytes> children) {
    return RawElement(id, UnknownSize(), Cat(children));
}
// An element whose size says `extra` bytes more than it holds.
inline Bytes Claiming(uint32_t id, uint64_t extra, std::initializer_list<Bytes> children) {
    const Bytes data = Cat(children);
    return RawElement(id, Vint(data.size() + extra), data);
}

inline Bytes Uint(uint32_t id, uint64_t value) {
    Bytes data;
    for (int shift = 56; shift >= 0; shift -= 8) {
        if (!data.empty() || (value >> shift) != 0 || shift == 0) data.push_back(uint8_t(value >> shift));
    }
    return Element(id, data);
}
inline Bytes Int(uint32_t id, int64_t value) { return Element(id, boxes::BE64(uint64_t(value))); }
inline Bytes String(uint32_t id, std::string_view text) {
    return Element(id, Bytes(text.begin(), text.end()));
}

// IDs of the elements built here.
constexpr uint32_t kEbml = 0x1A45DFA3, kDocType = 0x4282, kSegment = 0x18538067, kSeekHead = 0x114D9B74,
                   kInfo = 0x1549A966, kTimestampScale = 0x2AD7B1, kTracks = 0x1654AE6B, kTrackEntry = 0xAE,
                   kTrackNumber = 0xD7, kTrackType = 0x83, kCodecId = 0x86, kCodecPrivate = 0x63A2,
                   kContentEncodings = 0x6D80, kCluster = 0x1F43B675, kTimestamp = 0xE7, kSimpleBlock = 0xA3,
                   kBlockGroup = 0xA0, kBlock = 0xA1, kBlockDuration = 0x9B, kDiscardPadding = 0x75A2,
                   kCues = 0x1C53BB6B, kCuePoint = 0xBB, kCueTime = 0xB3, kCueTrackPositions = 0xB7,
                   kCueTrack = 0xF7, kCueClusterPosition = 0xF1, kTags = 0x1254C367, kChapters = 0x1043A770,
                   kAttachments = 0x1941A469, kVoid = 0xEC, kCrc32 = 0xBF;

inline Bytes EbmlHeader(std::string_view docType = "matroska") {
    return Element(kEbml, {Uint(0x4286, 1), Uint(0x42F7, 1), Uint(0x42F2, 4), Uint(0x42F3, 8),
                           String(kDocType, docType), Uint(0x4287, 4), Uint(0x4285, 2)});
}
inline Bytes Void(size_t bytes = 3) { return Element(kVoid, Zeros(bytes)); }
inline Bytes Crc() { return Element(kCrc32, Zeros(4)); }
inline Bytes Info(uint64_t timestampScale = 1000000) {
    return Element(kInfo, {Uint(kTimestampScale, timestampScale)});
}
inline Bytes AudioTrack(uint64_t number, std::string_view codec, const Bytes& config,
                        std::initializer_list<Bytes> more = {}) {
    return Element(kTrackEntry, {Uint(kTrackNumber, number), Uint(kTrackType, 2), String(kCodecId, codec),
                                 Element(kCodecPrivate, config), Cat(more)});
}

enum class Lacing { kNone, kXiph, kEbml, kFixed };

// A block's data: track number, timestamp, flags, lacing head, frames.
inline Bytes BlockData(uint64_t track, const std::vector<Bytes>& frames, Lacing lacing,
                       uint8_t flags = 0x80) {
    const uint8_t lacingBits = lacing == Lacing::kXiph    ? 0x02
                               : lacing == Lacing::kEbml  ? 0x06
                               : lacing == Lacing::kFixed ? 0x04
                                                          : 0x00;
    Bytes out = Cat({Vint(track), Bytes{0, 0, uint8_t(flags | lacingBits)}});
    if (lacing != Lacing::kNone) {
        out.push_back(uint8_t(frames.size() - 1));
        for (size_t i = 0; i + 1 < frames.size() && lacing != Lacing::kFixed; ++i) {
            const uint64_t size = frames[i].size();
            if (lacing == Lacing::kXiph) {
                for (uint64_t left = size;; left -= 255) {
                    out.push_back(uint8_t(left >= 255 ? 255 : left));
                    if (left < 255) break;
                }
            } else if (i == 0) {
                const Bytes v = Vint(size);
                out.insert(out.end(), v.begin(), v.end());
            } else {
                // The difference from the size before, in two bytes.
                const int64_t diff = int64_t(size) - int64_t(frames[i - 1].size());
                const Bytes v = Vint(uint64_t(diff + 8191), 2);
                out.insert(out.end(), v.begin(), v.end());
            }
        }
    }
    for (const Bytes& frame : frames) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}
inline Bytes SimpleBlock(uint64_t track, const std::vector<Bytes>& frames, Lacing lacing = Lacing::kNone) {
    return Element(kSimpleBlock, BlockData(track, frames, lacing));
}
inline Bytes Group(uint64_t track, const std::vector<Bytes>& frames, Lacing lacing = Lacing::kNone,
                   std::initializer_list<Bytes> more = {}) {
    return Element(kBlockGroup, {Element(kBlock, BlockData(track, frames, lacing, 0)), Cat(more)});
}
inline Bytes Discard(int64_t nanoseconds) { return Int(kDiscardPadding, nanoseconds); }
inline Bytes Cluster(std::initializer_list<Bytes> children) {
    return Element(kCluster, {Uint(kTimestamp, 0), Cat(children)});
}
inline Bytes Cluster(const std::vector<Bytes>& children) {
    return Element(kCluster, {Uint(kTimestamp, 0), Cat(children)});
}
inline Bytes UnknownCluster(const std::vector<Bytes>& children) {
    return RawElement(kCluster, UnknownSize(), Cat({Uint(kTimestamp, 0), Cat(children)}));
}

}  // namespace elements
