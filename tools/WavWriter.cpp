/*
 * Builds the WAV header in memory and streams samples behind it. WavBegin, WavWriteSamples and
 * WavFinish have to run in that order on one writer, which carries the running byte count and the
 * size first declared. WavFinish rebuilds the header from the count and writes it over the first
 * one only if the two sizes differ. That works in place because the header's length depends on the
 * format alone, never on the amount of data.
 */
#include "WavWriter.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PCM is written as delivered: little-endian");

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Tail of the KSDATAFORMAT_SUBTYPE GUIDs; the first two bytes are the format.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull;

// By channel count: L R C LFE Ls Rs etc. as bits FL=1 FR=2 FC=4 LFE=8
// BL=0x10 BR=0x20 FLC=0x40 FRC=0x80 BC=0x100.
constexpr uint32_t kChannelMasks[9] = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0x13F, 0xFF};

struct HeaderBytes {
    // Exactly the longest header, float with more than two channels: 12 for RIFF and WAVE, 48 for
    // fmt, 12 for fact, 8 for data. The Put functions do not check the bound, so a new field needs
    // more room here.
    uint8_t bytes[80];
    uint32_t size;
    uint32_t riffSizeAt;
    uint32_t factAt;  // 0: no fact chunk
    uint32_t dataSizeAt;
};

void Put16(HeaderBytes& h, uint32_t value) {
    h.bytes[h.size++] = uint8_t(value);
    h.bytes[h.size++] = uint8_t(value >> 8);
}

void Put32(HeaderBytes& h, uint32_t value) {
    Put16(h, value & 0xFFFF);
    Put16(h, value >> 16);
}

void PutTag(HeaderBytes& h, const char* tag) {
    std::memcpy(h.bytes + h.size, tag, 4);
    h.size += 4;
}

bool Extensible(const WavFormat& format) { return format.channels > 2; }

void PutFormatChunk(HeaderBytes& h, const WavFormat& format) {
    const uint32_t bytesPerSample = format.floatSamples ? 4 : 2;
    const uint16_t formatTag = format.floatSamples ? kFormatFloat : kFormatPcm;
    const bool extensible = Extensible(format);
    PutTag(h, "fmt ");
    // 16 bytes of basic fields, plus 2 for an extension size, plus the 22-byte extension itself.
    Put32(h, extensible ? 40 : (format.floatSamples ? 18 : 16));
    Put16(h, extensible ? kFormatExtensible : formatTag);
    Put16(h, format.channels);
    Put32(h, format.sampleRate);
    Put32(h, format.sampleRate * format.channels * bytesPerSample);
    Put16(h, format.channels * bytesPerSample);
    Put16(h, bytesPerSample * 8);
    if (extensible) {
        // Bytes that follow in this chunk: 2 valid bits, 4 mask, 16 subformat.
        Put16(h, 22);
        Put16(h, bytesPerSample * 8);  // valid bits
        Put32(h, WavChannelMask(format.channels));
        Put16(h, formatTag);
        std::memcpy(h.bytes + h.size, kSubFormatTail, sizeof kSubFormatTail);
        h.size += sizeof kSubFormatTail;
    } else if (format.floatSamples) {
        Put16(h, 0);
    }
}

HeaderBytes BuildHeader(const WavFormat& format, uint64_t dataBytes) {
    HeaderBytes h{};
    PutTag(h, "RIFF");
    h.riffSizeAt = h.size;
    Put32(h, 0);
    PutTag(h, "WAVE");
    PutFormatChunk(h, format);
    if (format.floatSamples) {
        PutTag(h, "fact");
        Put32(h, 4);
        h.factAt = h.size;
        // Counts sample frames, not bytes: 48000 bytes of stereo float give 6000. Needs at least
        // one channel.
        Put32(h, uint32_t(dataBytes / (uint64_t{format.channels} * 4)));
    }
    PutTag(h, "data");
    h.dataSizeAt = h.size;
    Put32(h, uint32_t(dataBytes));
    // Leaves out the RIFF tag and this size field but includes the pad byte, which the data size
    // does not: 5 data bytes behind a 44-byte header give 36 + 5 + 1 = 42.
    const uint64_t riffSize = h.size - 8 + dataBytes + (dataBytes & 1);
    h.bytes[h.riffSizeAt] = uint8_t(riffSize);
    h.bytes[h.riffSizeAt + 1] = uint8_t(riffSize >> 8);
    h.bytes[h.riffSizeAt + 2] = uint8_t(riffSize >> 16);
    h.bytes[h.riffSizeAt + 3] = uint8_t(riffSize >> 24);
    return h;
}

// Whether a RIFF file with this header can hold dataBytes of samples.
bool Describable(const HeaderBytes& header, uint64_t dataBytes) {
    // The extra 1 leaves room for the pad byte.
    return dataBytes + header.size + 1 <= kMaxRiffBytes;
}

// Turns 10 20 30 40 into 20 30 10 40; the first sample is saved because the shift overwrites it.
template <typename Sample>
void FourChannelsToMaskOrder(Sample* samples, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i, samples += 4) {
        const Sample centre = samples[0];
        samples[0] = samples[1];
        samples[1] = samples[2];
        samples[2] = centre;
    }
}

}  // namespace

uint32_t WavChannelMask(uint32_t channels) { return channels < 9 ? kChannelMasks[channels] : 0; }

bool WavBegin(WavWriter* writer, std::FILE* file, const WavFormat& format, uint64_t expectedBytes) {
    // This first header serves only for its size. A length that does not fit is declared as 0,
    // leaving WavFinish to judge the real count.
    const uint64_t declared = Describable(BuildHeader(format, 0), expectedBytes) ? expectedBytes : 0;
    *writer = WavWriter{file, format, 0, declared};
    const HeaderBytes header = BuildHeader(format, declared);
    return std::fwrite(header.bytes, 1, header.size, file) == header.size;
}

bool WavWriteSamples(WavWriter* writer, void* pcm, uint32_t bytes) {
    if (writer->format.channels == 4) {
        if (writer->format.floatSamples) {
            // Float samples move as 32-bit patterns, so no value is converted; a frame is 4 x 4
            // bytes, or 4 x 2 below.
            FourChannelsToMaskOrder(static_cast<uint32_t*>(pcm), bytes / 16);
        } else {
            FourChannelsToMaskOrder(static_cast<uint16_t*>(pcm), bytes / 8);
        }
    }
    // Counts what was asked for, even if the write falls short, so after a false return the count
    // is no basis for WavFinish.
    writer->dataBytes += bytes;
    return std::fwrite(pcm, 1, bytes, writer->file) == bytes;
}

bool WavFinish(WavWriter* writer) {
    const HeaderBytes header = BuildHeader(writer->format, writer->dataBytes);
    if (!Describable(header, writer->dataBytes)) return false;
    // The pad byte has to go out before the seek, while the file still stands at the end of the
    // data.
    if ((writer->dataBytes & 1) != 0 && std::fputc(0, writer->file) == EOF) return false;
    // With the declared size met there is no seek, which is what lets a pipe succeed.
    if (writer->dataBytes == writer->declaredBytes) return std::fflush(writer->file) == 0;
    if (std::fseek(writer->file, 0, SEEK_SET) != 0) return false;
    if (std::fwrite(header.bytes, 1, header.size, writer->file) != header.size) return false;
    return std::fflush(writer->file) == 0;
}
