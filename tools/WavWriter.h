// Streaming WAV writer: the header goes out first with placeholder sizes,
// samples follow as they are decoded, and the sizes are patched at the end.
#pragma once

#include <cstdint>
#include <cstdio>

struct WavFormat {
    uint32_t channels;    // 1..8
    uint32_t sampleRate;
    bool floatSamples;    // 32-bit IEEE float, else 16-bit PCM
};

struct WavWriter {
    std::FILE* file;
    WavFormat format;
    uint64_t dataBytes;
};

// Speaker mask of the plug-in's channel layout for a channel count.
uint32_t WavChannelMask(uint32_t channels);

bool WavBegin(WavWriter* writer, std::FILE* file, const WavFormat& format);
// pcm: whole sample frames in the plug-in's delivery order. The 4-channel
// layout (C L R Cs) is written in mask order (L R C Cs); the others already
// are in mask order. pcm may be changed in place.
bool WavWriteSamples(WavWriter* writer, void* pcm, uint32_t bytes);
// Patches the sizes. False when the data outgrew what WAV can describe.
bool WavFinish(WavWriter* writer);
