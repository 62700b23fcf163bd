#include "mp4/SoundEntry.h"

#include "source/FilePrimitives.h"

namespace {

constexpr BoxTag kAlac = MakeTag("alac");
constexpr BoxTag kWave = MakeTag("wave");
constexpr uint32_t kHeaderBytes = 8;
// An 'alac' box holds its header, version and flags, and the 24-byte
// codec record; a smaller one cannot be the configuration.
constexpr uint32_t kAlacBoxBytes = 12 + 24;

uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Looks through the boxes filling [from, end) of bytes; inWave says the
// boxes are those of a 'wave', which holds no second 'wave' to enter. A
// box whose size does not fit what remains ends the list, as does a size
// of 0 (the end of a QuickTime atom list); bytes too few for a header
// after the last box are passed over, and so is an 'alac' box too small
// for the record.
// NOLINTNEXTLINE(misc-no-recursion): one level deep at most, a 'wave' is entered only from outside one
bool FindAlacBox(const uint8_t* bytes, uint32_t from, uint32_t end, bool inWave, EntrySpan* found) {
    uint32_t pos = from;
    while (end - pos >= kHeaderBytes) {
        const uint32_t size = LoadBE32(bytes + pos);
        if (size < kHeaderBytes || size > end - pos) return false;
        const BoxTag type = LoadBE32(bytes + pos + 4);
        if (type == kAlac && size >= kAlacBoxBytes) {
            *found = {pos, size};
            return true;
        }
        if (type == kWave && !inWave && FindAlacBox(bytes, pos + kHeaderBytes, pos + size, true, found)) {
            return true;
        }
        pos += size;
    }
    return false;
}

// Bytes of fields a sound sample entry of this version carries after the
// fixed ones: 16 for version 1, 36 for version 2 (its rate a 64-bit float),
// none for version 0 and for versions this reader does not know.
uint32_t VersionFieldBytes(uint16_t version) {
    switch (version) {
        case 1: return 16;
        case 2: return 36;
        default: return 0;
    }
}

// 'frma' and 'alac' headers before the record: 8 bytes of size and type
// and, as the decoder reads them, 4 more.
constexpr uint32_t kConfigPrefixBytes = 12;
constexpr uint32_t kConfigRecordBytes = 24;
constexpr uint32_t kRecordRateOffset = 20;

bool HasPrefix(const uint8_t* bytes, uint32_t size, uint32_t at, BoxTag type) {
    return size - at >= kConfigPrefixBytes && LoadBE32(bytes + at + 4) == type;
}

}  // namespace

uint32_t CodecConfigSampleRate(const uint8_t* bytes, uint32_t size) {
    if (bytes == nullptr) return 0;
    uint32_t at = 0;
    if (HasPrefix(bytes, size, at, MakeTag("frma"))) at += kConfigPrefixBytes;
    if (HasPrefix(bytes, size, at, kAlac)) at += kConfigPrefixBytes;
    return size - at >= kConfigRecordBytes ? LoadBE32(bytes + at + kRecordRateOffset) : 0;
}

bool LocateCodecConfig(const uint8_t* bytes, uint32_t size, uint16_t version, EntrySpan* config) {
    const uint32_t fields = VersionFieldBytes(version);
    if (fields <= size && FindAlacBox(bytes, fields, size, false, config)) return true;
    if (fields == 0) {
        *config = {0, size};
        return true;
    }
    return FindAlacBox(bytes, 0, size, false, config);
}
