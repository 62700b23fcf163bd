// One ALAC frame through DecodeFrame, with a codec configuration taken from
// the input. The packet sits in a buffer with exactly kPacketPadding spare
// bytes and the output buffer holds exactly one frame, so any read or write
// beyond what the decoder may touch is caught.
//
// Input: control byte (bit 0 float output, bit 1 decode the packet twice),
// the 24-byte configuration record as stored, then the packet.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzHost.h"
#include "FuzzInput.h"
#include "alac/AlacDecoder.h"
#include "alac/BitReader.h"
#include "alac/FrameDecoder.h"

namespace {

constexpr uint32_t kConfigBytes = 24;
// Frames longer than this only cost the fuzzer memory and time.
constexpr uint32_t kMaxFuzzFrame = 16384;

uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void StoreBE32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

void BoundFrameLength(uint8_t* config) {
    uint32_t samplesPerFrame = LoadBE32(config);
    if (samplesPerFrame > kMaxFuzzFrame) StoreBE32(config, samplesPerFrame % kMaxFuzzFrame + 1);
}

void DecodePacket(AlacDecoder& decoder, const uint8_t* packet, uint32_t size, bool floatOutput,
                  void* output) {
    BitReader reader = MakeBitReader(packet, size);
    uint32_t sampleCount = 0xFFFFFFFFu;
    int32_t status = DecodeFrame(decoder, reader, output, floatOutput, &sampleCount);
    if (status == kAlacOk && sampleCount > decoder.config.samplesPerFrame)
        FuzzFault("frame longer than samplesPerFrame");
    if (status != kAlacOk && status != kAlacBadData) FuzzFault("unexpected frame status");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input{data, size};
    uint8_t mode = TakeByte(input);
    if (input.size < kConfigBytes) return 0;
    uint8_t config[kConfigBytes];
    std::memcpy(config, input.data, kConfigBytes);
    BoundFrameLength(config);
    const uint8_t* packetBytes = input.data + kConfigBytes;
    uint32_t packetSize = uint32_t(input.size - kConfigBytes);

    AlacDecoder* decoder = AlacDecoderCreate();
    if (decoder == nullptr) return 0;
    if (AlacDecoderInit(*decoder, config, kConfigBytes) == kAlacOk) {
        bool floatOutput = mode & 1;
        size_t outputBytes =
            size_t{decoder->config.samplesPerFrame} * decoder->config.channelCount * (floatOutput ? 4 : 2);
        auto* packet = static_cast<uint8_t*>(std::calloc(packetSize + kPacketPadding, 1));
        void* output = std::malloc(outputBytes);
        if (packet != nullptr && output != nullptr) {
            if (packetSize != 0) std::memcpy(packet, packetBytes, packetSize);
            DecodePacket(*decoder, packet, packetSize, floatOutput, output);
            if (mode & 2) DecodePacket(*decoder, packet, packetSize, floatOutput, output);
        }
        std::free(output);
        std::free(packet);
    }
    AlacDecoderDestroy(decoder);
    return 0;
}
