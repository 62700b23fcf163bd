// Codec configuration and decoder state of one ALAC stream.
//
// Results: every operation of the frame decoder that can fail returns one
// of the status values below; the stream turns them into its own outcome
// (a frame that does not decode is dropped).
#pragma once

#include <cstdint>

// Decoder status values.
constexpr int32_t kAlacOk = 0;
constexpr int32_t kAlacBadData = -50;    // bad parameter or bad data
constexpr int32_t kAlacNoMemory = -108;  // memory ran out

// The 24-byte codec configuration record, in native byte order.
struct AlacConfig {
    uint32_t samplesPerFrame;
    uint8_t compatVersion;
    uint8_t bitDepth;
    uint8_t historyMult;
    uint8_t initialHistory;
    uint8_t kLimit;
    uint8_t channelCount;
    uint16_t maxRun;
    uint32_t maxFrameBytes;
    uint32_t avgBitRate;
    uint32_t sampleRate;
};

// One stream's decoder. Made by AlacDecoderCreate, all zero; AlacDecoderInit fills
// config and obtains the three work arrays (each samplesPerFrame entries,
// zero-filled, from the C allocator). Each channel's residuals are decoded
// into mixU or mixV and turned into samples there in place; shiftBuffer
// views predictor's memory (2 * samplesPerFrame 16-bit entries) and owns
// nothing. The owner frees the arrays, then the object.
struct AlacDecoder {
    AlacConfig config{};
    int32_t* mixU = nullptr;
    int32_t* mixV = nullptr;
    int32_t* predictor = nullptr;
    uint16_t* shiftBuffer = nullptr;
};

// Parses the configuration bytes (optionally behind a 12-byte 'frma' box
// and a 12-byte 'alac' header), checks them and obtains the work arrays.
// Returns kAlacOk, kAlacBadData or kAlacNoMemory. Arrays obtained before a
// kAlacNoMemory stay in the decoder for the owner to free.
int32_t AlacDecoderInit(AlacDecoder& decoder, const uint8_t* bytes, uint32_t size);

// A new decoder, all zero, from the C allocator; null when memory ran out.
AlacDecoder* AlacDecoderCreate();

// Frees the work arrays present and the decoder object; null is allowed.
void AlacDecoderDestroy(AlacDecoder* decoder);
