#include "e2e/DeclaredTrack.h"

#include <cstring>

namespace {

uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    if (at + 4 > bytes.size()) return 0;
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           bytes[at + 3];
}

// Position of the first four-character tag at or after `from`, or 0.
size_t FindTag(const std::vector<uint8_t>& bytes, const char* tag, size_t from) {
    for (size_t i = from; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, tag, 4) == 0) return i;
    }
    return 0;
}

uint64_t MediaPayloadStart(const std::vector<uint8_t>& file) {
    uint64_t at = 0;
    while (at + 8 <= file.size()) {
        const uint32_t size = BigEndian32(file, at);
        if (std::memcmp(file.data() + at + 4, "mdat", 4) == 0) return at + (size == 1 ? 16 : 8);
        if (size < 8) return 0;
        at += size;
    }
    return 0;
}

}  // namespace

DeclaredTrack ReadDeclaredTrack(const std::vector<uint8_t>& file) {
    DeclaredTrack track;
    const size_t moov = FindTag(file, "moov", 4);
    const size_t stts = FindTag(file, "stts", moov);
    if (stts != 0) {
        const uint32_t entries = BigEndian32(file, stts + 8);
        for (uint32_t e = 0; e < entries; ++e) {
            track.frames += uint64_t(BigEndian32(file, stts + 12 + 8 * e)) * BigEndian32(file, stts + 16 + 8 * e);
        }
    }
    const size_t stsz = FindTag(file, "stsz", moov);
    track.constantPacketSize = stsz != 0 && BigEndian32(file, stsz + 8) != 0;
    track.mediaStart = MediaPayloadStart(file);
    return track;
}
