// The one value that stands for "no position": a file offset, a file
// position or a sample frame that cannot be had. All ones, as the host
// itself answers a position it cannot give.
#pragma once

#include <cstdint>

constexpr uint64_t kNoPosition = ~uint64_t{0};
