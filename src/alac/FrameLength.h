// How many sample frames an ALAC frame holds, from its first bytes alone.
#pragma once

#include <cstdint>

// The sample count that the frame's first element states when it marks the
// frame as shorter than the configuration's frame length (encoders do so
// for the last frame of a stream); samplesPerFrame when it does not, or
// when the first element is not audio or its header does not fit in the
// bytes. bytes holds the first size bytes of the frame.
uint32_t StatedFrameLength(const uint8_t* bytes, uint32_t size, uint32_t samplesPerFrame);
