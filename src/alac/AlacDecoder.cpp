#include "alac/AlacDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kBoxHeaderBytes = 12;
constexpr uint32_t kConfigRecordBytes = 24;

uint16_t LoadBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool HasBoxType(const uint8_t* header, const char* type) { return std::memcmp(header + 4, type, 4) == 0; }

AlacConfig ParseConfigRecord(const uint8_t* p) {
    AlacConfig config{};
    config.samplesPerFrame = LoadBE32(p);
    config.compatVersion = p[4];
    config.bitDepth = p[5];
    config.historyMult = p[6];
    config.initialHistory = p[7];
    config.kLimit = p[8];
    config.channelCount = p[9];
    config.maxRun = LoadBE16(p + 10);
    config.maxFrameBytes = LoadBE32(p + 12);
    config.avgBitRate = LoadBE32(p + 16);
    config.sampleRate = LoadBE32(p + 20);
    return config;
}

bool IsAcceptable(const AlacConfig& config) {
    return config.samplesPerFrame != 0 && config.channelCount >= 1 && config.channelCount <= 8 &&
           config.sampleRate != 0 && config.compatVersion == 0;
}

// Encoders write frames of 4096 sample frames; nothing near this long
// comes from a sound file. Longer frames come from damaged or hostile
// configurations, and their arrays (and the stream's staging buffer, up to
// 32 bytes per sample frame) are not obtained however much memory there
// is, so a few bytes of file never make the plug-in allocate gigabytes.
constexpr uint32_t kMaxSamplesPerFrame = 1u << 16;

// Null beyond kMaxSamplesPerFrame entries. That bound also keeps the byte
// count small on every target (2^18 bytes), so calloc is never asked for a
// count that wraps and a huge samplesPerFrame never yields a shorter array.
int32_t* ObtainWorkArray(uint32_t entries) {
    if (entries > kMaxSamplesPerFrame) return nullptr;
    return static_cast<int32_t*>(std::calloc(entries, sizeof(int32_t)));
}

void FreeWorkArrays(AlacDecoder& decoder) {
    std::free(decoder.mixU);
    std::free(decoder.mixV);
    std::free(decoder.predictor);
    decoder.mixU = nullptr;
    decoder.mixV = nullptr;
    decoder.predictor = nullptr;
    decoder.shiftBuffer = nullptr;
}

}  // namespace

int32_t AlacDecoderInit(AlacDecoder& decoder, const uint8_t* bytes, uint32_t size) {
    if (bytes == nullptr || size < kBoxHeaderBytes) return kAlacBadData;
    const uint8_t* p = bytes;
    // Only the box types are looked at; each prefix is exactly 12 bytes.
    if (HasBoxType(p, "frma")) {
        size -= kBoxHeaderBytes;
        if (size < kBoxHeaderBytes) return kAlacBadData;
        p += kBoxHeaderBytes;
    }
    if (HasBoxType(p, "alac")) {
        // size >= 12 holds here, so this cannot wrap.
        size -= kBoxHeaderBytes;
        p += kBoxHeaderBytes;
    }
    if (size < kConfigRecordBytes) return kAlacBadData;

    const AlacConfig config = ParseConfigRecord(p);
    if (!IsAcceptable(config)) return kAlacBadData;
    decoder.config = config;

    // A second call must not leak the first call's arrays.
    FreeWorkArrays(decoder);
    decoder.mixU = ObtainWorkArray(config.samplesPerFrame);
    decoder.mixV = ObtainWorkArray(config.samplesPerFrame);
    decoder.predictor = ObtainWorkArray(config.samplesPerFrame);
    decoder.shiftBuffer = reinterpret_cast<uint16_t*>(decoder.predictor);
    if (decoder.mixU == nullptr || decoder.mixV == nullptr || decoder.predictor == nullptr) {
        return kAlacNoMemory;
    }
    return kAlacOk;
}

// The plug-in takes its memory from the C allocator only, so that it needs
// no C++ runtime: the object is constructed in place in zeroed memory.
AlacDecoder* AlacDecoderCreate() {
    void* memory = std::calloc(1, sizeof(AlacDecoder));
    if (memory == nullptr) return nullptr;
    return new (memory) AlacDecoder{};
}

void AlacDecoderDestroy(AlacDecoder* decoder) {
    if (decoder == nullptr) return;
    FreeWorkArrays(*decoder);
    decoder->~AlacDecoder();
    std::free(decoder);
}
