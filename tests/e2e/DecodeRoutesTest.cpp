// Every fixture, through every way of creating a stream, decodes to exactly
// the PCM the encoder was given.
#include <cctype>
#include <string>

#include "e2e/DeclaredTrack.h"
#include "e2e/E2eTest.h"
#include "support/ByteCompare.h"
#include "support/Mp4Layout.h"
#include "support/TestNames.h"

namespace {

constexpr uint32_t kFloat = 0x100;
constexpr uint32_t kRequest = 1 << 18;

const char* RouteName(Route route) {
    switch (route) {
        case Route::kFile: return "ZELK_ALAC_StreamCreateFile";
        case Route::kUrl: return "ZELK_ALAC_StreamCreateURL";
        case Route::kUser: return "ZELK_ALAC_StreamCreateFileUser";
        case Route::kHostFace1: return "host face 1";
    }
    return "?";
}

class DecodeRoutesTest : public E2eTest {};

class EveryFixture : public DecodeRoutesTest, public testing::WithParamInterface<Fixture> {};

TEST_P(EveryFixture, IsBitExactThroughEveryRoute) {
    const Fixture& fixture = GetParam();
    const std::vector<uint8_t> file = FixtureFile(fixture);
    const bool moovFirst = MoovBeforeMdat(file);
    const DeclaredTrack track = ReadDeclaredTrack(file);
    for (const bool floatOutput : {false, true}) {
        const std::vector<uint8_t> want = ExpectedPcm(fixture, floatOutput);
        const uint64_t length = track.frames * BytesPerSampleFrame(fixture, floatOutput);
        for (const Route route : {Route::kFile, Route::kUrl, Route::kUser, Route::kHostFace1}) {
            SCOPED_TRACE(testing::Message()
                         << fixture.name << (floatOutput ? " float " : " 16-bit ") << RouteName(route));
            ZELKTEST_Reset();
            const StreamHandle stream = Open(route, fixture, floatOutput ? kFloat : 0);
            if (route == Route::kUrl && !moovFirst) {
                // A URL arrives while it plays: its media data must not
                // come before the track description.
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
            // Until a fragmented file has all arrived its length is that of
            // the fragments there; once played to the end it is the whole.
            const bool growing = route == Route::kUrl && track.fragmented;
            if (growing) {
                EXPECT_LE(ZELK_ChannelGetLength(stream, 0), length);
            } else {
                EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), length);
            }
            const HostFile arriving = route == Route::kUrl ? ZELKTEST_StreamFile(stream) : 0;
            const ReadOutcome got = ReadToEnd(stream, kRequest, arriving, 4096);
            EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), length);
            float kilobits = -1;
            EXPECT_EQ(ZELK_ChannelGetAttribute(stream, 12, &kilobits), 1u);
            // Within a few units in the last place: on 32-bit x86 the
            // expectation is worked out in the x87 unit's wider registers.
            EXPECT_FLOAT_EQ(kilobits, DeclaredKilobitsPerSecond(track, fixture.sampleRate));
            EXPECT_TRUE(got.ended);
            EXPECT_FALSE(got.overran);
            EXPECT_TRUE(SameBytes(got.bytes, want)) << got.bytes.size() << " of " << want.size();
            ZELK_StreamFree(stream);
            EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryFixture, testing::ValuesIn(AllFixtures()), FixtureCaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EveryFixture);

// Opens a fixture as a still-arriving source and hands it to face 1.
StreamHandle OpenArriving(const PluginUnderTest& plugin, const std::vector<uint8_t>& bytes,
                          uint64_t firstBytes, uint64_t step, HostFile* file) {
    *file = ZELKTEST_OpenArriving(bytes.data(), bytes.size(), firstBytes, step);
    return plugin.createFromFile(*file, 0);
}

TEST_F(DecodeRoutesTest, ArrivingInSmallAndOddStepsGivesTheSameOutput) {
    bool any = false;
    for (const Fixture& fixture : AllFixtures()) {
        const std::vector<uint8_t> bytes = FixtureFile(fixture);
        if (!MoovBeforeMdat(bytes)) continue;
        any = true;
        const std::vector<uint8_t> want = ExpectedPcm(fixture, false);
        for (const uint64_t step : {1ull, 7ull, 333ull, 4093ull, 65537ull}) {
            SCOPED_TRACE(testing::Message() << fixture.name << " step " << step);
            ZELKTEST_Reset();
            // The track description has arrived (skipping boxes that have
            // not arrived fails the walk); the media data arrives in steps.
            HostFile file = 0;
            const uint64_t described = ReadDeclaredTrack(bytes).mediaStart;
            const StreamHandle stream = OpenArriving(*plugin_, bytes, described, step, &file);
            ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
            // Request sizes that are not whole frames in any layout.
            const ReadOutcome got = ReadToEndInPattern(stream, {4099 * 48, 96, 3 * 48 * 1000}, file, step);
            EXPECT_TRUE(got.ended);
            EXPECT_FALSE(got.overran);
            EXPECT_GT(got.waits, 0u);
            EXPECT_TRUE(SameBytes(got.bytes, want));
            ZELK_StreamFree(stream);
        }
    }
    EXPECT_TRUE(any) << "no fixture with its track before its media data";
}

TEST_F(DecodeRoutesTest, ArrivingWithMediaBeforeTrackFailsWith47) {
    const Fixture* fixture = MdatFirstFixture();
    ASSERT_NE(fixture, nullptr);
    HostFile file = 0;
    EXPECT_EQ(OpenArriving(*plugin_, FixtureFile(*fixture), 4096, 4096, &file), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), 47u);
    EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
}

TEST_F(DecodeRoutesTest, RefusedBufferingGives1AndLeavesNoStream) {
    const Fixture* fixture = MoovFirstFixture();
    ASSERT_NE(fixture, nullptr);
    ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_BUFFERING, 1);
    const std::string path = FixtureFilePath(*fixture);
    EXPECT_EQ(plugin_->createUrl(path.c_str(), 0, 0, 0, 0), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), 1u);
    EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
    EXPECT_EQ(ZELKTEST_CallCount("HostCloseFile", 0), 1u);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
}

}  // namespace
