// Checks that both decoders gave the same PCM for a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ours: interleaved, in the plug-in's output channel order. theirs: one
// vector per channel in libavcodec's order. Gives "" when they agree, else
// what differs first.
std::string ComparePcm(const std::vector<int16_t>& ours, const std::vector<std::vector<int16_t>>& theirs);

// Which of libavcodec's channels the plug-in's output position k carries.
// The plug-in reorders a 5.1 frame from the coded order (C, L, R, Ls, Rs,
// LFE) to L, R, C, LFE, Ls, Rs; libavcodec gives 5.1 in its native layout
// order FL, FR, FC, LFE, BL, BR, so position k is its channel k. Checked on
// the 5.1 benchmark file; 1 and 2 channels are in the same order anyway.
uint32_t TheirChannelAt(uint32_t channelCount, uint32_t position);
