// The CAF files ffmpeg and libsndfile wrote, through every way of creating a
// stream, as 16-bit and float output, arriving in steps and after seeks:
// always exactly the encoder's source, no more and no less.
#include <algorithm>
#include <cstring>

#include "caf/CafParts.h"
#include "e2e/E2eTest.h"
#include "support/ByteCompare.h"
#include "support/TestNames.h"

namespace {

constexpr uint32_t kFloat = 0x100;
constexpr uint32_t kRequest = 1 << 18;

// libsndfile writes the packet table before the audio, ffmpeg after it.
bool TableFirst(const Fixture& fixture) { return fixture.encoder == "caf-sndfile"; }

class CafFiles : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        // Skipping inside SetUp keeps the test body from running, so the bodies may count on at
        // least one fixture.
        if (CafFixtures().empty()) GTEST_SKIP() << "no caf-manifest.tsv in " ZELKALAC_FIXTURE_DIR;
    }
};

class EveryCafFixture : public CafFiles, public testing::WithParamInterface<Fixture> {};

TEST_P(EveryCafFixture, IsExactThroughEveryRoute) {
    const Fixture& fixture = GetParam();
    for (const bool floatOutput : {false, true}) {
        const std::vector<uint8_t> want = ExpectedPcm(fixture, floatOutput);
        for (const Route route : {Route::kFile, Route::kUrl, Route::kUser, Route::kHostFace1}) {
            SCOPED_TRACE(testing::Message()
                         << fixture.name << (floatOutput ? " float" : " 16-bit") << " route " << int(route));
            ZELKTEST_Reset();
            const StreamHandle stream = Open(route, fixture, floatOutput ? kFloat : 0);
            // Here the URL route must refuse the file and leave no file open behind it; every
            // other route goes on to play the same fixture.
            if (route == Route::kUrl && !TableFirst(fixture)) {
                // Arriving, the packets would come before the table that
                // says where they end.
                EXPECT_EQ(stream, 0u);
                EXPECT_EQ(ZELK_ErrorGetCode(), 47u);
                EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
                continue;
            }
            ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
            ZELK_CHANNELINFO info{};
            ZELK_ChannelGetInfo(stream, &info);
            EXPECT_EQ(info.chans, fixture.channels);
            EXPECT_EQ(info.freq, fixture.sampleRate);
            EXPECT_EQ(info.origRes, fixture.bitDepth);
            EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), want.size());
            // Only the URL route has a file still arriving while it is read; the others pass 0.
            const HostFile arriving = route == Route::kUrl ? ZELKTEST_StreamFile(stream) : 0;
            const ReadOutcome got = ReadToEnd(stream, kRequest, arriving, 4096);
            EXPECT_TRUE(got.ended);
            EXPECT_FALSE(got.overran);
            EXPECT_TRUE(SameBytes(got.bytes, want)) << got.bytes.size() << " of " << want.size();
            // The bit rate counts the frames played, not the padding.
            const std::vector<uint8_t> file = FixtureFile(fixture);
            CafParts parts;
            ASSERT_EQ(ReadCafParts(file, parts), "");
            // Starts at a value no bit rate can have, so an attribute that is never written fails
            // the comparison below.
            float kilobits = -1;
            EXPECT_EQ(ZELK_ChannelGetAttribute(stream, 12, &kilobits), 1u);
            const uint64_t stored = parts.PacketBytes().size();
            // The division drops the fraction, leaving whole bytes per second, before scaling to
            // kilobits. With 1,000,000 packet bytes, 441,000 frames and 44,100 Hz it gives 100,000
            // bytes per second, or 800 kilobits. The 64-bit product keeps rate times size from
            // overflowing.
            EXPECT_FLOAT_EQ(kilobits,
                            float(int32_t(uint64_t(fixture.sampleRate) * stored / fixture.frames)) * 0.008f);
            ZELK_StreamFree(stream);
            EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryCafFixture, testing::ValuesIn(CafFixtures()), FixtureCaseName);
// Without fixtures the suite has no instances, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EveryCafFixture);

// A file whose table comes first plays while it arrives, in any steps, with
// only the header chunks there when the stream is made.
TEST_F(CafFiles, TableFirstPlaysWhileArrivingInSmallAndOddSteps) {
    bool any = false;
    for (const Fixture& fixture : CafFixtures()) {
        if (!TableFirst(fixture)) continue;
        any = true;
        const std::vector<uint8_t> bytes = FixtureFile(fixture);
        const std::vector<uint8_t> want = ExpectedPcm(fixture, false);
        // A step of 1 stops the arrival at every byte boundary, inside chunk headers and
        // descriptions as well as packets.
        for (const uint64_t step : {1ull, 7ull, 333ull, 4093ull, 65537ull}) {
            SCOPED_TRACE(testing::Message() << fixture.name << " step " << step);
            ZELKTEST_Reset();
            const HostFile file = ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 64, step);
            const StreamHandle stream = plugin_->createFromFile(file, 0);
            ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
            // The first request is 196,752 bytes, in 4-byte frames twelve packets of 4096 and 36
            // frames more, so reads drift across packet boundaries.
            const ReadOutcome got = ReadToEndInPattern(stream, {4099 * 48, 96, 3 * 48 * 1000}, file, step);
            EXPECT_TRUE(got.ended);
            EXPECT_FALSE(got.overran);
            EXPECT_TRUE(SameBytes(got.bytes, want));
            ZELK_StreamFree(stream);
        }
    }
    // Fixtures may exist with none of them table-first; the loop would then check nothing and
    // pass.
    EXPECT_TRUE(any);
}

TEST_F(CafFiles, SeekingGivesTheSourceFromThePositionReached) {
    ExpectSeeksGiveTheSource(CafFixtures(), 20261225);
}

}  // namespace
