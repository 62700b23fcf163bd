// Decodes one ALAC frame (the whole content of one packet) into interleaved PCM.
#pragma once

#include <cstdint>

#include "alac/AlacDecoder.h"
#include "alac/BitReader.h"

// output has room for samplesPerFrame sample frames of channelCount samples
// (int16_t, or float when floatOutput); null makes the frame fail. The
// packet behind reader has kPacketPadding readable bytes after end.
// Returns kAlacOk with *sampleCount set, or kAlacBadData.
//
// positions, when not null, has channelCount entries: decoded channel c is
// written at output position positions[c] of each sample frame (a
// permutation of 0..channelCount-1), so that a frame can be written in the
// order it is delivered in without a copy. Null writes decoded order.
int32_t DecodeFrame(AlacDecoder& decoder, BitReader& reader, void* output, bool floatOutput,
                    uint32_t* sampleCount, const uint8_t* positions = nullptr);
