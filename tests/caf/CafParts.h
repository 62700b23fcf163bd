// A CAF fixture taken apart by a reading of its own, independent of the
// plug-in's: the codec configuration, the packet table's header and every
// packet, so that tests can put them together again in other layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "caf/ChunkBuilder.h"

struct CafParts {
    std::vector<uint8_t> cookie;  // the 'kuki' body
    chunks::TableHeader table{};
    std::vector<std::vector<uint8_t>> packets;  // in order
    uint32_t framesPerPacket = 0;

    std::vector<uint32_t> Sizes() const {
        std::vector<uint32_t> sizes;
        for (const auto& p : packets) sizes.push_back(uint32_t(p.size()));
        return sizes;
    }
    // Packets first to last - 1, back to back.
    std::vector<uint8_t> PacketBytes(size_t first = 0, size_t last = SIZE_MAX) const {
        std::vector<uint8_t> out;
        for (size_t i = first; i < packets.size() && i < last; ++i)
            out.insert(out.end(), packets[i].begin(), packets[i].end());
        return out;
    }
};

// Empty string on success, else what did not fit.
inline std::string ReadCafParts(const std::vector<uint8_t>& file, CafParts& parts) {
    auto be = [&](size_t at, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | file[at + i];
        return v;
    };
    if (file.size() < 8 || be(0, 4) != 0x63616666) return "no CAF header";
    std::vector<uint64_t> sizes;
    size_t dataStart = 0, at = 8;
    bool haveTable = false, haveData = false;
    while (at + 12 <= file.size()) {
        const uint64_t type = be(at, 4);
        const uint64_t size = be(at + 4, 8);
        const size_t body = at + 12;
        if (size > file.size() - body) return "chunk beyond the file";
        if (type == 0x64657363) {  // desc
            parts.framesPerPacket = uint32_t(be(body + 20, 4));
        } else if (type == 0x6B756B69) {  // kuki
            parts.cookie.assign(file.begin() + body, file.begin() + body + size);
        } else if (type == 0x70616B74) {  // pakt
            parts.table = {int64_t(be(body, 8)), int64_t(be(body + 8, 8)), int32_t(be(body + 16, 4)),
                           int32_t(be(body + 20, 4))};
            size_t p = body + 24;
            for (int64_t n = 0; n < parts.table.packets; ++n) {
                uint64_t v = 0;
                while (file[p] & 0x80) v = (v << 7) | (file[p++] & 0x7F);
                v = (v << 7) | file[p++];
                sizes.push_back(v);
            }
            haveTable = true;
        } else if (type == 0x64617461) {  // data
            dataStart = body + 4;
            haveData = true;
        }
        at = body + size;
    }
    if (!haveTable || !haveData || parts.cookie.empty()) return "missing chunks";
    size_t p = dataStart;
    for (uint64_t size : sizes) {
        if (size > file.size() - p) return "packet beyond the file";
        parts.packets.emplace_back(file.begin() + p, file.begin() + p + size);
        p += size;
    }
    return "";
}
