// Big-endian fields in the byte vectors tests build and take apart.
#pragma once

#include <cstdint>
#include <vector>

inline uint32_t LoadBE32(const std::vector<uint8_t>& bytes, uint64_t at) {
    const uint8_t* p = bytes.data() + at;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void PutBE32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
}

// Overwrites the four bytes at `at`.
inline void PutBE32At(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + uint64_t(i)] = uint8_t(value >> (24 - 8 * i));
}
