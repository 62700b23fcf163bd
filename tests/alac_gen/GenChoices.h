// Where the generator's decisions come from: a seed, or the bytes of a fuzz
// input (so libFuzzer steers what is generated), followed, once the bytes
// run out, by a pseudo-random sequence seeded from them. Every sequence of
// decisions yields a valid frame, so any input is a usable case.
#pragma once

#include <cstddef>
#include <cstdint>

class GenChoices {
public:
    explicit GenChoices(uint64_t seed) : state_(seed) {}
    GenChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {
        // FNV-1a over the input: inputs that share a prefix still differ in
        // what follows their bytes.
        uint64_t hash = 1469598103934665603ull;
        for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
        state_ = hash;
    }

    // 0 .. bound - 1; bound 0 reads as 1. Small bounds take one input byte.
    uint32_t Below(uint32_t bound) {
        if (bound <= 1) return 0;
        const uint32_t raw = bound <= 256 ? Byte() : Word();
        return raw % bound;
    }
    // lo .. hi inclusive.
    uint32_t Range(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
    int32_t SignedRange(int32_t lo, int32_t hi) {
        return int32_t(uint32_t(lo) + Below(uint32_t(hi) - uint32_t(lo) + 1));
    }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    // The low `width` bits of a word, width 0..32.
    uint32_t Bits(uint32_t width) {
        if (width == 0) return 0;
        const uint32_t word = Word();
        return width >= 32 ? word : word & ((1u << width) - 1);
    }
    // A two's-complement value of `width` bits (1..32), sign-extended.
    int32_t SignedBits(uint32_t width) {
        const uint32_t raw = Bits(width);
        return width >= 32 ? int32_t(raw) : int32_t(raw << (32 - width)) >> (32 - width);
    }

private:
    uint32_t Byte() {
        if (size_ != 0) {
            --size_;
            return *data_++;
        }
        return Next() & 0xFF;
    }
    uint32_t Word() {
        if (size_ >= 4) {
            const uint32_t w = (uint32_t(data_[0]) << 24) | (uint32_t(data_[1]) << 16) |
                               (uint32_t(data_[2]) << 8) | data_[3];
            data_ += 4;
            size_ -= 4;
            return w;
        }
        size_ = 0;
        return Next();
    }
    // splitmix64: every state gives a well-mixed output.
    uint32_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint32_t((z ^ (z >> 31)) >> 16);
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint64_t state_ = 0;
};
