// Files whose track's edit list presents part of its media (ffmpeg's cuts
// without re-encoding, and real files given other edit lists): exactly the
// presented frames are played, and the length, the bit rate and seek
// positions count only those, complete, arriving and fragmented alike.
#include <random>
#include <string>

#include "e2e/E2eTest.h"
#include "support/ByteCompare.h"
#include "support/Mp4Layout.h"
#include "support/TestNames.h"

namespace {

constexpr uint32_t kFloat = 0x100;

class EditedFile : public E2eTest, public testing::WithParamInterface<Fixture> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_FALSE(EditFixtures().empty()) << "no edit-manifest.tsv in " ZELKALAC_FIXTURE_DIR;
    }
};

TEST_P(EditedFile, PlaysThePresentedFramesOnly) {
    const Fixture& fixture = GetParam();
    for (const bool floatOutput : {false, true}) {
        SCOPED_TRACE(floatOutput ? "float" : "16-bit");
        const std::vector<uint8_t> want = ExpectedPcm(fixture, floatOutput);
        const std::string path = FixtureFilePath(fixture);
        const StreamHandle stream = plugin_->createFile(0, path.c_str(), 0, 0, floatOutput ? kFloat : 0);
        ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
        EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), want.size());
        // Request sizes that are not whole packets, so that the cuts fall
        // inside requests as well as at their ends.
        const ReadOutcome got = ReadToEndInPattern(stream, {4099 * 8, 96, 3 * 8 * 1000});
        EXPECT_TRUE(got.ended);
        EXPECT_FALSE(got.overran);
        EXPECT_TRUE(SameBytes(got.bytes, want)) << got.bytes.size() << " of " << want.size();
        EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), want.size());
        ZELK_StreamFree(stream);
    }
}

TEST_P(EditedFile, SeekPositionsCountPresentedFrames) {
    const Fixture& fixture = GetParam();
    std::mt19937_64 random(20270103);
    const std::vector<uint8_t> want = ExpectedPcm(fixture, false);
    const uint64_t frameBytes = BytesPerSampleFrame(fixture, false);
    const std::string path = FixtureFilePath(fixture);
    const StreamHandle stream = plugin_->createFile(0, path.c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
    const uint64_t length = want.size();
    // The first presented frame is position 0, even inside a packet; the
    // last is the last position, and the length is out of reach.
    EXPECT_EQ(ZELK_ChannelSetPosition(stream, 0, 0), 0u);
    const std::vector<uint8_t> first = ReadBytes(stream, 100 * frameBytes);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), want.begin()));
    ASSERT_NO_FATAL_FAILURE(ExpectSeekGivesSource(stream, want, frameBytes, length - frameBytes));
    for (int round = 0; round < 4; ++round) {
        const uint64_t target = random() % fixture.frames * frameBytes;
        ASSERT_NO_FATAL_FAILURE(ExpectSeekGivesSource(stream, want, frameBytes, target));
    }
    EXPECT_EQ(ZELK_ChannelSetPosition(stream, length, 0), ~uint64_t{0});
    EXPECT_EQ(ZELK_ErrorGetCode(), 7u);
    ZELK_StreamFree(stream);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EditedFile, testing::ValuesIn(EditFixtures()), FixtureCaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EditedFile);

// Those whose track description comes first, played while they arrive
// (the fragmented ones in fragments whose end is not known at the start:
// an edit ending within a tick of that end is rounding there too).
std::vector<Fixture> MoovFirstEditFixtures() {
    std::vector<Fixture> found;
    for (const Fixture& fixture : EditFixtures()) {
        if (MoovBeforeMdat(FixtureFile(fixture))) found.push_back(fixture);
    }
    return found;
}

class ArrivingEditedFile : public EditedFile {};

TEST_P(ArrivingEditedFile, PlaysAsTheCompleteFile) {
    const Fixture& fixture = GetParam();
    const std::vector<uint8_t> bytes = FixtureFile(fixture);
    FileLayout layout;
    ASSERT_EQ(ReadFileLayout(bytes, layout), "");
    const std::vector<uint8_t> want = ExpectedPcm(fixture, false);
    for (const uint64_t step : {333ull, 4093ull, 65537ull}) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        ZELKTEST_Reset();
        const HostFile file = ZELKTEST_OpenArriving(bytes.data(), bytes.size(), layout.moovEnd, step);
        const StreamHandle stream = plugin_->createFromFile(file, 0);
        ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
        const ReadOutcome got = ReadToEndInPattern(stream, {4099 * 4, 96, 3 * 4 * 1000}, file, step);
        EXPECT_TRUE(got.ended);
        EXPECT_TRUE(SameBytes(got.bytes, want)) << got.bytes.size() << " of " << want.size();
        EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), want.size());
        ZELK_StreamFree(stream);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ArrivingEditedFile, testing::ValuesIn(MoovFirstEditFixtures()),
                         FixtureCaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ArrivingEditedFile);

// The bit rate is that of the packets that hold presented frames, over the
// presented frames: a start cut inside the first packet changes it only by
// those frames, an end cut leaves the packets after it out.
class EditedBitRate : public E2eTest {};

TEST_F(EditedBitRate, IsThatOfThePacketsHoldingPresentedFrames) {
    struct Case {
        const char* name;
        uint64_t firstFrame;  // the edit's first presented frame of the media
    };
    for (const Case c : {Case{"edit-ss1.03", 367}, Case{"edit-end", 367}, Case{"edit-frag-300ms", 221}}) {
        SCOPED_TRACE(c.name);
        const Fixture* fixture = nullptr;
        for (const Fixture& f : EditFixtures()) {
            if (f.name == c.name) fixture = &f;
        }
        ASSERT_NE(fixture, nullptr);
        FileLayout layout;
        ASSERT_EQ(ReadFileLayout(FixtureFile(*fixture), layout), "");
        const uint64_t end = c.firstFrame + fixture->frames;
        uint64_t at = 0;
        uint64_t bytes = 0;
        for (const PacketSpan& packet : layout.packets) {
            if (at < end && at + packet.duration > c.firstFrame) bytes += packet.size;
            at += packet.duration;
        }
        const auto bytesPerSecond = uint32_t(uint64_t(fixture->sampleRate) * bytes / fixture->frames);
        const std::string path = FixtureFilePath(*fixture);
        const StreamHandle stream = plugin_->createFile(0, path.c_str(), 0, 0, 0);
        ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
        float kilobits = -1;
        EXPECT_EQ(ZELK_ChannelGetAttribute(stream, 12, &kilobits), 1u);
        EXPECT_FLOAT_EQ(kilobits, float(int32_t(bytesPerSecond)) * 0.008f);
        ZELK_StreamFree(stream);
    }
}

}  // namespace
