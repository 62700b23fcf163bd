// Decodes one ALAC frame (the whole content of one packet) into interleaved PCM.
#pragma once

#include <cstdint>

#include "alac/AlacDecoder.h"
#include "alac/BitReader.h"

// output has room for samplesPerFrame sample frames of channelCount samples
// (int16_t, or float when floatOutput); null makes the frame fail. The
// packet behind reader has kPacketPadding readable bytes after end.
// Returns kAlacOk with *sampleCount set, or kAlacBadData.
int32_t DecodeFrame(AlacDecoder& decoder, BitReader& reader, void* output, bool floatOutput,
                    uint32_t* sampleCount);

// The frame cannot be written in the order asked for (DecodeFrameAt).
constexpr int32_t kAlacOrderUnfit = 1;

// DecodeFrame with decoded channel c written at output position
// positionOf[c] (a permutation of 0..channelCount-1), so that a frame can go
// straight to where its channels are delivered. Each element's channels
// must land at their positions as they are written: a pair at two adjacent
// positions in its own order, and every channel written by an element (none
// left for silence). A frame that does not fit that returns kAlacOrderUnfit
// with the output partly written; decoding it again with DecodeFrame, from
// the same packet, gives it in the decoded order.
int32_t DecodeFrameAt(AlacDecoder& decoder, BitReader& reader, void* output, bool floatOutput,
                      const uint8_t* positionOf, uint32_t* sampleCount);
