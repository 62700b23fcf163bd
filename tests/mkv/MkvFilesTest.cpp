// The Matroska files ffmpeg, libsndfile (remuxed by ffmpeg) and mkvmerge
// wrote, through every way of creating a stream, as 16-bit and float
// output, arriving in steps and after seeks: always exactly the encoder's
// source, no more and no less.
#include <algorithm>

#include "e2e/E2eTest.h"
#include "support/ByteCompare.h"
#include "support/TestNames.h"
#include "support/UnsizedSource.h"

namespace {

constexpr uint32_t kFloat = 0x100;
constexpr uint32_t kRequest = 1 << 18;

class MkvFiles : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        if (MkvFixtures().empty()) GTEST_SKIP() << "no mkv-manifest.tsv in " ZELKALAC_FIXTURE_DIR;
    }
};

class EveryMkvFixture : public MkvFiles, public testing::WithParamInterface<Fixture> {};

TEST_P(EveryMkvFixture, IsExactThroughEveryRoute) {
    const Fixture& fixture = GetParam();
    for (const bool floatOutput : {false, true}) {
        const std::vector<uint8_t> want = ExpectedPcm(fixture, floatOutput);
        for (const Route route : {Route::kFile, Route::kUrl, Route::kUser, Route::kHostFace1}) {
            SCOPED_TRACE(testing::Message()
                         << fixture.name << (floatOutput ? " float" : " 16-bit") << " route " << int(route));
            ZELKTEST_Reset();
            const StreamHandle stream = Open(route, fixture, floatOutput ? kFloat : 0);
            ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
            ZELK_CHANNELINFO info{};
            ZELK_ChannelGetInfo(stream, &info);
            EXPECT_EQ(info.chans, fixture.channels);
            EXPECT_EQ(info.freq, fixture.sampleRate);
            EXPECT_EQ(info.origRes, fixture.bitDepth);
            // Arriving (the URL route), the length grows with what is indexed.
            if (route != Route::kUrl) {
                EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), want.size());
            }
            const HostFile arriving = route == Route::kUrl ? ZELKTEST_StreamFile(stream) : 0;
            const ReadOutcome got = ReadToEnd(stream, kRequest, arriving, 4096);
            EXPECT_TRUE(got.ended);
            EXPECT_FALSE(got.overran);
            EXPECT_TRUE(SameBytes(got.bytes, want)) << got.bytes.size() << " of " << want.size();
            if (route == Route::kUrl) {
                EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), want.size());
            }
            ZELK_StreamFree(stream);
            EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryMkvFixture, testing::ValuesIn(MkvFixtures()), FixtureCaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EveryMkvFixture);

// Every file plays while it arrives, in any steps, from its first bytes on,
// and from a source that cannot tell its length.
TEST_F(MkvFiles, PlayWhileArrivingInSmallAndOddStepsAndUnsized) {
    for (const Fixture& fixture : MkvFixtures()) {
        const std::vector<uint8_t> bytes = FixtureFile(fixture);
        const std::vector<uint8_t> want = ExpectedPcm(fixture, false);
        for (const uint64_t step : {1ull, 7ull, 333ull, 4093ull, 65537ull, 0ull}) {
            SCOPED_TRACE(testing::Message() << fixture.name << (step == 0 ? " unsized" : " step ") << step);
            ZELKTEST_Reset();
            const HostFile file = step == 0 ? OpenUnsizedSource(bytes)
                                            : ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 64, step);
            const StreamHandle stream = plugin_->createFromFile(file, 0);
            ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
            const ReadOutcome got = ReadToEndInPattern(stream, {4099 * 48, 96, 3 * 48 * 1000}, file, step);
            EXPECT_TRUE(got.ended);
            EXPECT_FALSE(got.overran);
            EXPECT_TRUE(SameBytes(got.bytes, want));
            ZELK_StreamFree(stream);
        }
    }
}

// A source that cannot seek once the stream is built (a pipe, a live
// download) delivers each byte once: the blocks must be indexed without
// reading any frame before it is played.
TEST_F(MkvFiles, ASourceThatCannotSeekPlaysWholeReadingForward) {
    for (const Fixture& fixture : MkvFixtures()) {
        SCOPED_TRACE(fixture.name);
        ZELKTEST_Reset();
        const std::vector<uint8_t> bytes = FixtureFile(fixture);
        // What precedes the first Cluster is there; the rest comes as the stream waits.
        const uint8_t cluster[] = {0x1F, 0x43, 0xB6, 0x75};
        const uint64_t first =
            uint64_t(std::search(bytes.begin(), bytes.end(), cluster, cluster + 4) - bytes.begin());
        const HostFile file = ZELKTEST_OpenArriving(bytes.data(), bytes.size(), first, 0);
        const StreamHandle stream = plugin_->createFromFile(file, 0);
        ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
        ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_SEEK, 1);
        const ReadOutcome got = ReadToEnd(stream, 1 << 16, file, 4093);
        EXPECT_TRUE(got.ended);
        EXPECT_TRUE(SameBytes(got.bytes, ExpectedPcm(fixture, false)));
        ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_SEEK, 0);
        ZELK_StreamFree(stream);
    }
}

TEST_F(MkvFiles, SeekingGivesTheSourceFromThePositionReached) {
    ExpectSeeksGiveTheSource(MkvFixtures(), 20270103);
}

}  // namespace
