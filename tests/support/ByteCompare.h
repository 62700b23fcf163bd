// Comparing byte strings: when they differ, say where and how long each is
// instead of printing both.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected);

// Bytes [first, last) of bytes, clamped to its length.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t first, size_t last);
