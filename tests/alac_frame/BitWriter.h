// Builds hand-made frames: fields pushed most significant bit first, with
// their widths, so a test reads like the frame's layout.
#pragma once

#include <cstdint>
#include <vector>

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t bitCount = 0;

    // The low `width` bits of value, width 0..32.
    BitWriter& Push(uint32_t value, uint32_t width) {
        for (uint32_t i = width; i-- > 0;) PushBit((value >> i) & 1);
        return *this;
    }
    BitWriter& PushSigned(int32_t value, uint32_t width) { return Push(uint32_t(value), width); }
    BitWriter& PushZeroBytes(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) Push(0, 8);
        return *this;
    }
    BitWriter& PadToByte() {
        while (bitCount % 8 != 0) PushBit(0);
        return *this;
    }

private:
    void PushBit(uint32_t bit) {
        if (bitCount % 8 == 0) bytes.push_back(0);
        if (bit != 0) bytes.back() |= uint8_t(0x80 >> (bitCount % 8));
        ++bitCount;
    }
};
