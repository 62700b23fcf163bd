// Packets for the bit-level tests: exact-size buffers and bit-string fixtures.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alac/BitReader.h"

// A packet in a buffer of exactly size + kPacketPadding bytes from new[], the
// padding zero-filled, so that an address sanitizer flags any byte touched
// beyond the padding.
class PacketBuffer {
public:
    explicit PacketBuffer(const std::vector<uint8_t>& bytes)
        : size_(uint32_t(bytes.size())), data_(new uint8_t[bytes.size() + kPacketPadding]) {
        if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
        std::memset(data_.get() + bytes.size(), 0, kPacketPadding);
    }
    const uint8_t* data() const { return data_.get(); }
    uint32_t size() const { return size_; }
    BitReader Reader() const { return MakeBitReader(data_.get(), size_); }

private:
    uint32_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

// "110 010 1110" -> the bits packed most significant first, the last byte
// filled with zeros; spaces only separate fields for the reader's eye.
inline std::vector<uint8_t> BytesFromBits(const std::string& bits) {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    for (char bit : bits) {
        if (bit != '0' && bit != '1') continue;
        if (count % 8 == 0) bytes.push_back(0);
        if (bit == '1') bytes.back() |= uint8_t(0x80 >> (count % 8));
        ++count;
    }
    return bytes;
}

// Bits moved on from the first bit of the packet.
inline uint64_t BitsConsumed(const BitReader& reader) {
    const uint8_t* start = reader.end - reader.byteSize;
    return uint64_t(reader.cur - start) * 8 + reader.bitIndex;
}
