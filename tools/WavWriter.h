// Streaming WAV writer: the header goes out first with the sizes expected,
// samples follow as they are decoded, and the sizes are patched at the end
// when they came out otherwise. An output that cannot go back (a FIFO, a
// terminal) thus gets a correct file whenever the expected size was right.
#pragma once

#include <cstdint>
#include <cstdio>

struct WavFormat {
    uint32_t channels;  // 1..8
    uint32_t sampleRate;
    bool floatSamples;  // 32-bit IEEE float, else 16-bit PCM
};

struct WavWriter {
    std::FILE* file;
    WavFormat format;
    uint64_t dataBytes;
    uint64_t declaredBytes;  // the data size the header went out with
};

// Speaker mask of the plug-in's channel layout for a channel count.
uint32_t WavChannelMask(uint32_t channels);

// expectedBytes: the sample data to come, 0 when unknown.
bool WavBegin(WavWriter* writer, std::FILE* file, const WavFormat& format, uint64_t expectedBytes);
// pcm: whole sample frames in the plug-in's delivery order. The 4-channel
// layout (C L R Cs) is written in mask order (L R C Cs); the others already
// are in mask order. pcm may be changed in place.
bool WavWriteSamples(WavWriter* writer, void* pcm, uint32_t bytes);
// Patches the sizes where needed. False when the data outgrew what WAV can
// describe, or the sizes need patching and the output cannot go back.
bool WavFinish(WavWriter* writer);
