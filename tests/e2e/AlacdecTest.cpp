// The alacdec command run as a user would run it.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include "AlacdecRun.h"
#include "support/ByteCompare.h"
#include "support/Fixtures.h"
#include "support/Mp4Layout.h"

namespace {

// The sample data of a WAV file: the payload of its "data" chunk.
std::vector<uint8_t> WavData(const std::vector<uint8_t>& wav) {
    // A RIFF file opens with 12 bytes ("RIFF", a 32-bit size, "WAVE"), so the first chunk header
    // is at 12. Each header is a four-byte id and a 32-bit size, which is why the loop needs 8
    // bytes left.
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (std::memcmp(wav.data() + at, "data", 4) == 0) {
            // The end is clamped to the file, so a "data" chunk that declares more than was
            // written yields the bytes present and the mismatch shows up in the comparison.
            return std::vector<uint8_t>(wav.begin() + at + 8,
                                        wav.begin() + std::min(wav.size(), at + 8 + size));
        }
        // Chunks are padded to an even length and the pad byte is not counted in the size: a
        // 5-byte payload moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

// The payload of a WAV file's "fmt " chunk.
std::vector<uint8_t> WavFormatChunk(const std::vector<uint8_t>& wav) {
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, 4);
        // Here a chunk cut short is not returned at all, so the caller gets an empty vector rather
        // than part of a format.
        if (std::memcmp(wav.data() + at, "fmt ", 4) == 0 && at + 8 + size <= wav.size()) {
            return std::vector<uint8_t>(wav.begin() + at + 8, wav.begin() + at + 8 + size);
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// Reads a little-endian number of up to 4 bytes: FE FF gives 0xFFFE. Bytes past the end count as
// zero, so a missing format chunk fails the expectations instead of reading out of bounds.
uint32_t Field(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width && at + i < bytes.size(); ++i) value |= uint32_t(bytes[at + i]) << (8 * i);
    return value;
}

TEST_F(AlacdecTest, InfoDescribesTheStreamWithoutDecoding) {
    const Fixture& fixture = AllFixtures()[0];
    const ToolRun run = Alacdec("--info " + Quoted(fixture));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("format: Apple Lossless Audio Codec"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("channels: " + std::to_string(fixture.channels) + "\n"), std::string::npos);
    EXPECT_NE(run.out.find("sample rate: " + std::to_string(fixture.sampleRate) + " Hz"), std::string::npos);
    EXPECT_NE(run.out.find("bit depth: " + std::to_string(fixture.bitDepth) + "\n"), std::string::npos);
    // The length expected is that of the decoded integer PCM, not of the compressed file.
    const uint64_t length = fixture.frames * BytesPerSampleFrame(fixture, false);
    EXPECT_NE(run.out.find("length: " + std::to_string(length) + " bytes"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("bit rate: "), std::string::npos);
    // The run was given no output path and must not have created a file of its own accord.
    EXPECT_TRUE(FilesInDir().empty());
}

TEST_F(AlacdecTest, WavAndRawOutputHoldTheSource) {
    for (const uint32_t channels : {2u, 4u, 6u}) {
        const Fixture* fixture = FixtureWith(channels, 16);
        // A layout with no 16-bit fixture is passed over, not failed.
        if (fixture == nullptr) continue;
        SCOPED_TRACE(fixture->name);
        const std::string wav = dir_ + "/out.wav";
        ToolRun run = Alacdec(Quoted(*fixture) + " -o '" + wav + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> wavBytes = ReadFileBytes(wav);
        // WAV channels go in speaker-mask order, which is the source's
        // order of the fixtures' layouts for every channel count.
        EXPECT_TRUE(SameBytes(WavData(wavBytes), ExpectedPcm(*fixture, false, ChannelOrder::kSource)));
        const std::vector<uint8_t> format = WavFormatChunk(wavBytes);
        // Offsets within the format chunk: 0 format tag, 2 channel count, 4 sample rate, 14 bits
        // per sample, 20 channel mask.
        EXPECT_EQ(Field(format, 2, 2), channels);
        EXPECT_EQ(Field(format, 4, 4), fixture->sampleRate);
        EXPECT_EQ(Field(format, 14, 2), 16u);
        if (channels > 2) {
            // Above two channels the tag must be the extensible one, since only that form carries
            // a channel mask. The mask 0x107 is 1 + 2 + 4 + 0x100, front left, right, centre and
            // back centre; 0x3F is the six lowest speaker bits.
            EXPECT_EQ(Field(format, 0, 2), 0xFFFEu);
            // 4.0: L R C Cs; 5.1: L R C LFE Ls Rs.
            EXPECT_EQ(Field(format, 20, 4), channels == 4 ? 0x107u : 0x3Fu);
        } else {
            EXPECT_EQ(Field(format, 0, 2), 1u);
        }

        const std::string raw = dir_ + "/out.raw";
        // Raw output has no header, so the whole file is compared.
        run = Alacdec("--float --raw " + Quoted(*fixture) + " -o '" + raw + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(SameBytes(ReadFileBytes(raw), ExpectedPcm(*fixture, true)));
    }
}

// A plain source, and still-arriving ones (--arrive, the URL route) on
// which the position asked for has not arrived when the seek is made.
TEST_F(AlacdecTest, SeekingStartsTheOutputAtTheByteReached) {
    const Fixture* fixture = MoovFirstFixture(2);
    ASSERT_NE(fixture, nullptr);
    const std::vector<uint8_t> all = ExpectedPcm(*fixture, false);
    // With 4000 bytes of PCM the target is 2001, an odd byte inside a 16-bit sample, so the seek
    // has to land earlier.
    const uint64_t target = all.size() / 2 + 1;
    for (const char* source : {"", "--arrive 1001 ", "--via url "}) {
        SCOPED_TRACE(source);
        const std::string raw = dir_ + "/out.raw";
        const ToolRun run = Alacdec(std::string(source) + "--seek-byte " + std::to_string(target) +
                                    " --raw " + Quoted(*fixture) + " -o '" + raw + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        const size_t at = run.err.find("reached byte ");
        ASSERT_NE(at, std::string::npos) << run.err;
        // 13 is the length of "reached byte "; the number is parsed up to the first character that
        // is not a digit.
        const size_t reached = std::stoul(run.err.substr(at + 13));
        EXPECT_LE(reached, target);
        // Output is expected from the position reached, not from the one asked for.
        const std::vector<uint8_t> want(all.begin() + std::ptrdiff_t(reached), all.end());
        EXPECT_TRUE(SameBytes(ReadFileBytes(raw), want));
    }
}

TEST_F(AlacdecTest, AFailureNamesTheFileAndTheErrorAndLeavesNoOutput) {
    // This file exists and is readable text, so the failure comes from its content and not from a
    // missing path.
    const std::string notMp4 = std::string(ZELKALAC_FIXTURE_DIR) + "/manifest.tsv";
    const ToolRun run = Alacdec("'" + notMp4 + "' -o '" + dir_ + "/out.wav'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(notMp4), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("not an MP4, CAF or Matroska file with a usable ALAC track (host error 41)"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(FilesInDir().empty());
}

TEST_F(AlacdecTest, ArrivingSourceDecodesTheSame) {
    // Takes the first fixture whose track description precedes its media data, the order an
    // arriving source needs.
    const Fixture* fixture = nullptr;
    for (const Fixture& f : AllFixtures()) {
        if (MoovBeforeMdat(FixtureFile(f))) {
            fixture = &f;
            break;
        }
    }
    ASSERT_NE(fixture, nullptr);
    const std::string raw = dir_ + "/out.raw";
    const ToolRun run = Alacdec("--arrive 1001 --raw " + Quoted(*fixture) + " -o '" + raw + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(SameBytes(ReadFileBytes(raw), ExpectedPcm(*fixture, false)));
}

}  // namespace

namespace {

// CAF files play as M4A files do, also arriving when their packet table
// comes first; one whose table follows its audio is refused while arriving.
TEST_F(AlacdecTest, CafFilesPlayLikeM4a) {
    // Counts only runs that decoded: the table-first file plays plain and arriving, the other only
    // plain, which makes 3. Without the count, absent fixtures would let the test pass having
    // checked nothing.
    size_t played = 0;
    for (const Fixture& fixture : CafFixtures()) {
        if (fixture.name != "caf-sndfile16-stereo" && fixture.name != "caf-ffmpeg24-5.1") continue;
        const bool tableFirst = fixture.encoder == "caf-sndfile";
        for (const std::string options : {"", "--arrive 4093 "}) {
            SCOPED_TRACE(fixture.name + " " + options);
            const std::string wav = dir_ + "/out.wav";
            const ToolRun run = Alacdec(options + Quoted(fixture) + " -o '" + wav + "'");
            if (!options.empty() && !tableFirst) {
                EXPECT_EQ(run.status, 1);
                EXPECT_NE(run.err.find("(host error 47)"), std::string::npos) << run.err;
                continue;
            }
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(
                SameBytes(WavData(ReadFileBytes(wav)), ExpectedPcm(fixture, false, ChannelOrder::kSource)));
            ++played;
        }
    }
    EXPECT_EQ(played, 3u) << "CAF fixtures missing";
}

}  // namespace
