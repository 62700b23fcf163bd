// A test-only reading of an MP4 file's layout, written apart from the
// plug-in's own walk so that it can judge it.
#pragma once

#include <cstdint>
#include <vector>

// True when the file's top-level 'moov' comes before its 'mdat' (a file
// that can be played while it arrives).
bool MoovBeforeMdat(const std::vector<uint8_t>& file);
