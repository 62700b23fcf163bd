// Builds MP4 bytes for walk tests: Box("moov", {Box("trak", {...})}) with
// its size worked out, raw sizes for malformed boxes, and the sample tables
// of an ALAC track.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace boxes {

using Bytes = std::vector<uint8_t>;

inline Bytes BE16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes BE64(uint64_t v) {
    Bytes out = BE32(uint32_t(v >> 32));
    Bytes low = BE32(uint32_t(v));
    out.insert(out.end(), low.begin(), low.end());
    return out;
}
inline Bytes Tag(std::string_view four) { return Bytes(four.begin(), four.end()); }
inline Bytes Zeros(size_t count) { return Bytes(count, 0); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
inline Bytes Cat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A box whose size field says `size` whatever its content is.
inline Bytes RawBox(uint32_t size, std::string_view type, const Bytes& payload = {}) {
    return Cat({BE32(size), Tag(type), payload});
}
inline Bytes Box(std::string_view type, std::initializer_list<Bytes> children = {}) {
    Bytes payload = Cat(children);
    return RawBox(uint32_t(payload.size() + 8), type, payload);
}
// A box claiming `extra` bytes more than it holds (a file cut short).
inline Bytes ClaimingBox(std::string_view type, uint32_t extra, std::initializer_list<Bytes> children) {
    Bytes payload = Cat(children);
    return RawBox(uint32_t(payload.size() + 8 + extra), type, payload);
}
// Size 1 with the 64-bit length after the type.
inline Bytes LongBox(std::string_view type, std::initializer_list<Bytes> children = {}) {
    Bytes payload = Cat(children);
    return Cat({BE32(1), Tag(type), BE64(payload.size() + 16), payload});
}
// Version and flags 0.
inline Bytes FullBox(std::string_view type, std::initializer_list<Bytes> body = {}) {
    Bytes payload = Cat(body);
    return Box(type, {BE32(0), payload});
}

inline Bytes Ftyp() { return Box("ftyp", {Tag("M4A "), BE32(0x200), Tag("M4A "), Tag("isom")}); }
// Media data that starts with a four-character marker, so that tests can
// find its first byte in the file.
inline Bytes Mdat(std::string_view marker = "PKT0", size_t padding = 24) {
    return Box("mdat", {Tag(marker), Zeros(padding)});
}

// A sound sample entry of `type`: 8-byte header, 28 bytes of fixed fields
// (the third of them the entry's version), then the configuration bytes.
inline Bytes SampleEntry(std::string_view type, const Bytes& config, uint16_t version = 0) {
    Bytes fixed = Cat({Zeros(6), BE16(1), BE16(version), BE16(0), BE32(0), BE16(2), BE16(16), BE16(0),
                       BE16(0), BE32(44100u << 16)});
    return Box(type, {fixed, config});
}
// An 'alac' QuickTime sound entry of version 1 (16 more bytes of fields:
// frames per packet, bytes per packet and frame, bytes per sample) or 2
// (36 more: their own size, the rate as a 64-bit float, the channels and
// four 32-bit fields), then `boxes`.
inline Bytes QuickTimeEntry(uint16_t version, const Bytes& boxes) {
    constexpr uint64_t kRate96kAsDouble = 0x40F7700000000000;
    Bytes fields = version == 1 ? Cat({BE32(4096), BE32(0), BE32(0), BE32(2)})
                                : Cat({BE32(72), BE64(kRate96kAsDouble), BE32(2), BE32(0x7F000000), BE32(16),
                                       BE32(0), BE32(0), BE32(4096)});
    return SampleEntry("alac", Cat({fields, boxes}), version);
}
// The codec configuration box: version and flags, then the record.
inline Bytes AlacBox(const Bytes& record) { return FullBox("alac", {record}); }
// What QuickTime puts in a 'wave' box before the configuration, and after it.
inline Bytes Frma() { return Box("frma", {Tag("alac")}); }
inline Bytes Terminator() { return Cat({BE32(8), Zeros(4)}); }
inline Bytes Stsd(std::initializer_list<Bytes> entries) {
    return FullBox("stsd", {BE32(uint32_t(entries.size())), Cat(entries)});
}

inline Bytes Stts(const std::vector<std::pair<uint32_t, uint32_t>>& runs, uint32_t surplus = 0) {
    std::vector<Bytes> parts{BE32(uint32_t(runs.size()))};
    for (auto [count, duration] : runs) parts.push_back(Cat({BE32(count), BE32(duration)}));
    parts.push_back(Zeros(surplus));
    return FullBox("stts", {Cat(parts)});
}
inline Bytes Stsc(const std::vector<std::pair<uint32_t, uint32_t>>& runs, uint32_t surplus = 0) {
    std::vector<Bytes> parts{BE32(uint32_t(runs.size()))};
    for (auto [first, perChunk] : runs) parts.push_back(Cat({BE32(first), BE32(perChunk), BE32(1)}));
    parts.push_back(Zeros(surplus));
    return FullBox("stsc", {Cat(parts)});
}
inline Bytes Stsz(const std::vector<uint32_t>& sizes, uint32_t surplus = 0) {
    std::vector<Bytes> parts{BE32(0), BE32(uint32_t(sizes.size()))};
    for (uint32_t size : sizes) parts.push_back(BE32(size));
    parts.push_back(Zeros(surplus));
    return FullBox("stsz", {Cat(parts)});
}
inline Bytes StszConstant(uint32_t size, uint32_t count) {
    return FullBox("stsz", {BE32(size), BE32(count)});
}
inline Bytes Stco(const std::vector<uint32_t>& offsets, uint32_t surplus = 0) {
    std::vector<Bytes> parts{BE32(uint32_t(offsets.size()))};
    for (uint32_t offset : offsets) parts.push_back(BE32(offset));
    parts.push_back(Zeros(surplus));
    return FullBox("stco", {Cat(parts)});
}
// A table box whose entry count says `count` while it holds the given entry bytes.
inline Bytes TableClaiming(std::string_view type, uint32_t count, const Bytes& entries) {
    return FullBox(type, {BE32(count), entries});
}

inline Bytes Co64(const std::vector<uint64_t>& offsets) {
    std::vector<Bytes> parts{BE32(uint32_t(offsets.size()))};
    for (uint64_t offset : offsets) parts.push_back(BE64(offset));
    return FullBox("co64", {Cat(parts)});
}

// trak → tkhd, mdia → mdhd, hdlr, minf → smhd, stbl; extras go after the
// 'minf' in 'mdia' and after the 'stbl' in 'minf'. The version 0 'tkhd'
// carries the track ID after its two times.
inline Bytes Trak(const Bytes& stbl, const Bytes& mdiaExtra = {}, const Bytes& minfExtra = {},
                  uint32_t trackId = 0) {
    Bytes minf = Box("minf", {FullBox("smhd", {Zeros(4)}), stbl, minfExtra});
    Bytes mdia = Box("mdia", {FullBox("mdhd", {Zeros(20)}),
                              FullBox("hdlr", {Zeros(4), Tag("soun"), Zeros(13)}), minf, mdiaExtra});
    return Box("trak", {FullBox("tkhd", {Zeros(8), BE32(trackId), Zeros(68)}), mdia});
}

// Movie fragments. Version 0 with the given flags.
inline Bytes FlaggedBox(std::string_view type, uint32_t flags, std::initializer_list<Bytes> body = {}) {
    Bytes payload = Cat(body);
    return Box(type, {BE32(flags & 0xFFFFFF), payload});
}
inline Bytes Trex(uint32_t trackId, uint32_t duration, uint32_t size, uint32_t description = 1) {
    return FullBox("trex", {BE32(trackId), BE32(description), BE32(duration), BE32(size), BE32(0)});
}
// 'tfhd' with the track ID, then the optional fields its flags announce,
// in order: base offset (64 bits), description index, duration, size, flags.
inline Bytes Tfhd(uint32_t flags, uint32_t trackId, std::initializer_list<Bytes> fields = {}) {
    return FlaggedBox("tfhd", flags, {BE32(trackId), Cat(fields)});
}
// 'trun' with the sample count, then data offset and first-sample flags as
// its flags announce, then the sample records.
inline Bytes Trun(uint32_t flags, uint32_t count, std::initializer_list<Bytes> fields = {}) {
    return FlaggedBox("trun", flags, {BE32(count), Cat(fields)});
}

}  // namespace boxes
