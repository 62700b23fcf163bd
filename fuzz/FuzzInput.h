// Splits a fuzz input into a few leading control bytes and the payload that
// plays the file or the packet. Missing control bytes read as 0, so every
// input, however short, is a valid case.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzInput {
    const uint8_t* data;
    size_t size;
};

inline uint8_t TakeByte(FuzzInput& input) {
    if (input.size == 0) return 0;
    uint8_t value = input.data[0];
    ++input.data;
    --input.size;
    return value;
}

inline uint32_t TakeBE16(FuzzInput& input) {
    uint32_t high = TakeByte(input);
    return (high << 8) | TakeByte(input);
}
