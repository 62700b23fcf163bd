// Builds CAF bytes for tests: the file header, chunks with their sizes
// worked out (or any size, for malformed ones), 'desc', 'pakt' with its
// variable-length numbers and 'data' with its edit count.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "mp4/BoxBuilder.h"

namespace chunks {

using boxes::BE16;
using boxes::BE32;
using boxes::BE64;
using boxes::Bytes;
using boxes::Cat;
using boxes::Tag;
using boxes::Zeros;

inline Bytes FileHeader(uint16_t version = 1) { return Cat({Tag("caff"), BE16(version), BE16(0)}); }

// A chunk whose size field says `size` whatever its body holds.
inline Bytes RawChunk(std::string_view type, int64_t size, const Bytes& body = {}) {
    return Cat({Tag(type), BE64(uint64_t(size)), body});
}
inline Bytes Chunk(std::string_view type, const Bytes& body = {}) {
    return RawChunk(type, int64_t(body.size()), body);
}

// 'desc' of ALAC at 44.1 kHz; bytesPerPacket 0 and framesPerPacket 4096 as
// encoders write it.
inline Bytes Desc(uint32_t framesPerPacket = 4096, std::string_view format = "alac",
                  uint32_t bytesPerPacket = 0, uint32_t channels = 2) {
    constexpr uint64_t kRate44100AsDouble = 0x40E5888000000000;
    return Chunk("desc", Cat({BE64(kRate44100AsDouble), Tag(format), BE32(1), BE32(bytesPerPacket),
                              BE32(framesPerPacket), BE32(channels), BE32(0)}));
}

// 7 bits a byte, most significant first, the top bit on all but the last.
inline Bytes Varint(uint64_t value) {
    Bytes out{uint8_t(value & 0x7F)};
    for (value >>= 7; value != 0; value >>= 7) out.insert(out.begin(), uint8_t(0x80 | (value & 0x7F)));
    return out;
}

struct TableHeader {
    int64_t packets;
    int64_t validFrames;
    int32_t priming;
    int32_t remainder;
};

inline Bytes Pakt(const TableHeader& header, const Bytes& descriptions) {
    return Chunk("pakt",
                 Cat({BE64(uint64_t(header.packets)), BE64(uint64_t(header.validFrames)),
                      BE32(uint32_t(header.priming)), BE32(uint32_t(header.remainder)), descriptions}));
}

// Descriptions of packets of the given sizes (and, when given, frame counts).
inline Bytes Descriptions(const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& frames = {}) {
    Bytes out;
    for (size_t i = 0; i < sizes.size(); ++i) {
        Bytes size = Varint(sizes[i]);
        out.insert(out.end(), size.begin(), size.end());
        if (!frames.empty()) {
            Bytes count = Varint(frames[i]);
            out.insert(out.end(), count.begin(), count.end());
        }
    }
    return out;
}

// 'data': the edit count, then the packets.
inline Bytes Data(const Bytes& packets) { return Chunk("data", Cat({BE32(0), packets})); }
// 'data' of size -1: its packets run to the end of the file.
inline Bytes DataToEnd(const Bytes& packets) { return RawChunk("data", -1, Cat({BE32(0), packets})); }

}  // namespace chunks
