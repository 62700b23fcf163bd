/*
 * Checks how AlacDecoderInit turns configuration bytes into a decoder's config and work arrays. A
 * table of byte strings, built from a 24-byte record and 12-byte box headers, is run with a fresh
 * decoder for each row, comparing the status and, on refusal, that no array was obtained. The
 * other tests read back the config fields, look at the arrays after a successful init, and ask for
 * a frame length that cannot be allocated. Decoders come from AlacDecoderCreate or MakeDecoder and
 * are released by AlacDecoderDestroy or by a DecoderPtr.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "alac/AlacDecoder.h"
#include "alac_frame/FrameTestSupport.h"

namespace {

// Gives 12 bytes: the big-endian size 12, four type characters and four zero bytes. The type must
// have at least four characters, because they are read without a length check.
std::vector<uint8_t> BoxHeader(const char* type) {
    return {0, 0, 0, 12, uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3]), 0, 0, 0, 0};
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

ConfigFields WithChannels(uint8_t channels) {
    ConfigFields f;
    f.channelCount = channels;
    return f;
}

struct ConfigCase {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t size;  // bytes handed over; may be fewer than bytes holds
    int32_t expected;
};

std::vector<ConfigCase> ConfigCases() {
    const std::vector<uint8_t> record = ConfigRecord(ConfigFields{});
    const std::vector<uint8_t> frma = BoxHeader("frma");
    const std::vector<uint8_t> alac = BoxHeader("alac");
    const auto alacRecord = Concat({alac, record});
    const auto frmaAlacRecord = Concat({frma, alac, record});
    const auto frmaRecord = Concat({frma, record});
    ConfigFields badVersion;
    badVersion.compatVersion = 1;
    ConfigFields noFrames;
    noFrames.samplesPerFrame = 0;
    ConfigFields noRate;
    noRate.sampleRate = 0;
    ConfigFields depthZero;
    depthZero.bitDepth = 0;
    // The sizes follow from 12-byte headers and a 24-byte record: 36 = 12 + 24 and 48 = 12 + 12 +
    // 24. Cutting frma and record to 24 leaves 12 bytes after the header, too few for a record;
    // cutting to 23 leaves 11, too few even for another header.
    return {
        {"bare record", record, 24, kAlacOk},
        {"bare record one byte short", record, 23, kAlacBadData},
        {"fewer bytes than a box header", record, 11, kAlacBadData},
        {"alac header and record", alacRecord, 36, kAlacOk},
        {"alac header and short record", alacRecord, 35, kAlacBadData},
        {"frma, alac header and record", frmaAlacRecord, 48, kAlacOk},
        {"frma, alac header and short record", frmaAlacRecord, 47, kAlacBadData},
        {"frma and record", frmaRecord, 36, kAlacOk},
        {"frma and record cut to 24 bytes", frmaRecord, 24, kAlacBadData},
        {"frma alone", frma, 12, kAlacBadData},
        {"frma with fewer than 12 bytes after it", frmaRecord, 23, kAlacBadData},
        {"bytes after the record ignored", Concat({record, {1, 2, 3, 4, 5}}), 29, kAlacOk},
        {"8 channels", ConfigRecord(WithChannels(8)), 24, kAlacOk},
        {"0 channels", ConfigRecord(WithChannels(0)), 24, kAlacBadData},
        {"9 channels", ConfigRecord(WithChannels(9)), 24, kAlacBadData},
        {"compatVersion 1", ConfigRecord(badVersion), 24, kAlacBadData},
        {"samplesPerFrame 0", ConfigRecord(noFrames), 24, kAlacBadData},
        {"sampleRate 0", ConfigRecord(noRate), 24, kAlacBadData},
        {"bitDepth 0 not tested here", ConfigRecord(depthZero), 24, kAlacOk},
        // An 'alac' header before 'frma' is not a prefix order that is
        // recognised: the record would start at the 'frma' box.
        {"alac header before frma", Concat({alac, frma, record}), 48, kAlacBadData},
    };
}

TEST(AlacDecoderInit, AcceptsOrRefusesConfigurationBytes) {
    for (const ConfigCase& c : ConfigCases()) {
        SCOPED_TRACE(c.name);
        // Guards the table itself: a size above the vector's length would let the decoder read
        // past the buffer. It runs before the decoder is created, so its early return leaks
        // nothing.
        ASSERT_LE(c.size, c.bytes.size());
        AlacDecoder* decoder = AlacDecoderCreate();
        EXPECT_EQ(AlacDecoderInit(*decoder, c.bytes.data(), c.size), c.expected);
        if (c.expected != kAlacOk) {
            EXPECT_EQ(decoder->mixU, nullptr);
            EXPECT_EQ(decoder->mixV, nullptr);
            EXPECT_EQ(decoder->predictor, nullptr);
        }
        AlacDecoderDestroy(decoder);
    }
}

// The bytes of maxRun, maxFrameBytes and avgBitRate all differ, so a swapped order shows: 01 02
// must give 0x0102, not 0x0201.
TEST(AlacDecoderInit, CopiesEveryFieldBigEndian) {
    const std::vector<uint8_t> bytes = {
        0x00, 0x00, 0x10, 0x00,  // samplesPerFrame 4096
        0x00, 24,   40,   10,
        14,   6,                 // compatVersion, bitDepth, historyMult, initialHistory, kLimit, channels
        0x01, 0x02,              // maxRun
        0x00, 0x01, 0x02, 0x03,  // maxFrameBytes
        0x0A, 0x0B, 0x0C, 0x0D,  // avgBitRate
        0x00, 0x00, 0xBB, 0x80,  // sampleRate 48000
    };
    DecoderPtr decoder(AlacDecoderCreate());
    ASSERT_EQ(AlacDecoderInit(*decoder, bytes.data(), uint32_t(bytes.size())), kAlacOk);
    const AlacConfig& c = decoder->config;
    EXPECT_EQ(c.samplesPerFrame, 4096u);
    EXPECT_EQ(c.compatVersion, 0);
    EXPECT_EQ(c.bitDepth, 24);
    EXPECT_EQ(c.historyMult, 40);
    EXPECT_EQ(c.initialHistory, 10);
    EXPECT_EQ(c.kLimit, 14);
    EXPECT_EQ(c.channelCount, 6);
    EXPECT_EQ(c.maxRun, 0x0102);
    EXPECT_EQ(c.maxFrameBytes, 0x00010203u);
    EXPECT_EQ(c.avgBitRate, 0x0A0B0C0Du);
    EXPECT_EQ(c.sampleRate, 48000u);
}

TEST(AlacDecoderInit, WorkArraysAreZeroedAndShiftBufferViewsPredictor) {
    ConfigFields fields;
    fields.samplesPerFrame = 4096;
    DecoderPtr decoder = MakeDecoder(fields);
    ASSERT_NE(decoder->mixU, nullptr);
    ASSERT_NE(decoder->mixV, nullptr);
    ASSERT_NE(decoder->predictor, nullptr);
    // The two pointers name the same memory, so low bits kept in shiftBuffer last only until
    // predictor is written.
    EXPECT_EQ(static_cast<void*>(decoder->shiftBuffer), static_cast<void*>(decoder->predictor));
    for (uint32_t i = 0; i < 4096; ++i) {
        // The OR is 0 only when all three entries are 0.
        ASSERT_EQ(decoder->mixU[i] | decoder->mixV[i] | decoder->predictor[i], 0) << i;
    }
    // The last entries are writable: the arrays are not shorter than asked
    // (a memory checker reports otherwise).
    decoder->mixU[4095] = decoder->mixV[4095] = 1;
    // A pair carries two low parts per sample frame, so 2 * 4096 entries have to fit and 8191 is
    // the last index.
    decoder->shiftBuffer[8191] = 1;
}

// 2^30 entries of 4 bytes do not even fit in a 32-bit size_t: the arrays
// are refused, never obtained short.
TEST(AlacDecoderInit, HugeFrameLengthIsOutOfMemoryWithNothingObtained) {
    ConfigFields fields;
    fields.samplesPerFrame = 0x40000000;
    const std::vector<uint8_t> record = ConfigRecord(fields);
    DecoderPtr decoder(AlacDecoderCreate());
    // The status is kAlacNoMemory and not kAlacBadData: the record itself is well formed, and only
    // obtaining its arrays fails.
    EXPECT_EQ(AlacDecoderInit(*decoder, record.data(), 24), kAlacNoMemory);
    EXPECT_EQ(decoder->mixU, nullptr);
    EXPECT_EQ(decoder->mixV, nullptr);
    EXPECT_EQ(decoder->predictor, nullptr);
}

TEST(AlacDecoderDestroy, AcceptsNull) { AlacDecoderDestroy(nullptr); }

}  // namespace
