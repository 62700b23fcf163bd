// The generator's bit string: fields pushed most significant bit first, a
// byte at a time, and whole elements appended by bytes (an element is built
// apart from the same bit position mod 8, so its bytes line up).
#pragma once

#include <cstdint>
#include <vector>

struct GenBits {
    std::vector<uint8_t> bytes;
    uint64_t bitCount = 0;

    // The low `width` bits of value, width 0..32.
    GenBits& Push(uint32_t value, uint32_t width) {
        while (width > 0) {
            const uint32_t used = uint32_t(bitCount % 8);
            if (used == 0) bytes.push_back(0);
            const uint32_t room = 8 - used;
            const uint32_t take = width < room ? width : room;
            const uint32_t field = uint32_t(uint64_t{value} >> (width - take)) & ((1u << take) - 1);
            bytes.back() = uint8_t(bytes.back() | (field << (room - take)));
            width -= take;
            bitCount += take;
        }
        return *this;
    }
    // Up to 64 bits.
    GenBits& PushWide(uint64_t value, uint32_t width) {
        if (width > 32) {
            Push(uint32_t(value >> 32), width - 32);
            width = 32;
        }
        return Push(uint32_t(value), width);
    }
    GenBits& PadToByte() { return Push(0, uint32_t((8 - bitCount % 8) % 8)); }

    // Appends `from` without its first `offset` bits, which are zero and
    // stand for the bits this string already has in its last byte
    // (bitCount mod 8 == offset).
    void AppendFrom(const GenBits& from, uint32_t offset) {
        if (from.bitCount <= offset) return;
        size_t first = 0;
        if (offset != 0) {
            bytes.back() = uint8_t(bytes.back() | from.bytes[0]);
            first = 1;
        }
        bytes.insert(bytes.end(), from.bytes.begin() + ptrdiff_t(first), from.bytes.end());
        bitCount += from.bitCount - offset;
    }
};
