// Host error codes in words, for messages.
#pragma once

#include <cstdint>
#include <string>

// "not an MP4 file with a usable ALAC track (host error 41)"
std::string DescribeHostError(uint32_t code);
