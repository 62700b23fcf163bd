// A fragmented file played while it arrives: before its end has arrived the
// length is that of the fragments there (or the whole, when 'mehd' declares
// it), a position in fragments not yet there cannot be reached, and once
// all has come the stream is the whole file's.
#include <algorithm>
#include <string>

#include "e2e/DeclaredTrack.h"
#include "e2e/E2eTest.h"
#include "mp4/BoxBuilder.h"
#include "support/BigEndian.h"
#include "support/ByteCompare.h"

namespace {

using namespace boxes;

uint64_t FindTopLevel(const std::vector<uint8_t>& file, const char* type, uint64_t from = 0) {
    for (uint64_t at = from; at + 8 <= file.size(); at += LoadBE32(file, at)) {
        if (std::equal(type, type + 4, file.begin() + std::ptrdiff_t(at + 4))) return at;
        if (LoadBE32(file, at) < 8) break;
    }
    return file.size();
}

// The file with a 'mehd' declaring `frames` put first in its 'mvex'. Its
// fragments place their data from their own 'moof', so moving them keeps
// them right.
std::vector<uint8_t> WithMovieDuration(std::vector<uint8_t> file, uint64_t frames, uint32_t sampleRate) {
    const uint64_t moov = FindTopLevel(file, "moov");
    uint64_t mvex = moov + 8;
    while (!std::equal("mvex", "mvex" + 4, file.begin() + std::ptrdiff_t(mvex + 4)))
        mvex += LoadBE32(file, mvex);
    const uint64_t mvhd = moov + 8;
    const uint32_t timescale = LoadBE32(file, mvhd + 8 + 12);
    const Bytes mehd = FullBox("mehd", {BE32(uint32_t(frames * timescale / sampleRate))});
    file.insert(file.begin() + std::ptrdiff_t(mvex + 8), mehd.begin(), mehd.end());
    PutBE32At(file, moov, uint32_t(LoadBE32(file, moov) + mehd.size()));
    PutBE32At(file, mvex, uint32_t(LoadBE32(file, mvex) + mehd.size()));
    return file;
}

// Each over a fragmented fixture named by its suffix: one whose packets
// are timed in sample frames, and an ismv, timed at 10 MHz.
class ArrivingFragmentsTest : public E2eTest, public ::testing::WithParamInterface<const char*> {
protected:
    const Fixture& fixture_ = *[] {
        for (const Fixture& f : AllFixtures()) {
            if (f.name.find(GetParam()) != std::string::npos) return &f;
        }
        return &AllFixtures()[0];
    }();

    // Opens the file with what precedes its first media data there.
    StreamHandle OpenArriving(const std::vector<uint8_t>& bytes, HostFile* file) {
        *file = ZELKTEST_OpenArriving(bytes.data(), bytes.size(), FindTopLevel(bytes, "mdat") + 8, 0);
        return plugin_->createFromFile(*file, 0);
    }

    void PlaysWhole(StreamHandle stream, HostFile file, uint64_t length) {
        const ReadOutcome got = ReadToEnd(stream, 1 << 16, file, 4093);
        EXPECT_TRUE(got.ended);
        EXPECT_TRUE(SameBytes(got.bytes, ExpectedPcm(fixture_, false)));
        EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), length);
    }
};

TEST_P(ArrivingFragmentsTest, TheLengthIsThatOfTheFragmentsThereUntilAllHaveCome) {
    ASSERT_NE(fixture_.name.find("frag"), std::string::npos) << "no fragmented fixture";
    const std::vector<uint8_t> bytes = FixtureFile(fixture_);
    const uint64_t frameBytes = BytesPerSampleFrame(fixture_, false);
    const uint64_t length = ReadDeclaredTrack(bytes).frames * frameBytes;
    HostFile file = 0;
    const StreamHandle stream = OpenArriving(bytes, &file);
    ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
    const uint64_t known = ZELK_ChannelGetLength(stream, 0);
    EXPECT_GT(known, 0u);
    EXPECT_LT(known, length);
    // The first packet's data has not arrived: no position can be reached yet.
    EXPECT_EQ(ZELK_ChannelSetPosition(stream, 0, 0), ~uint64_t{0});
    EXPECT_EQ(ZELK_ErrorGetCode(), 7u);
    EXPECT_EQ(ZELK_ChannelSetPosition(stream, length - frameBytes, 0), ~uint64_t{0});
    EXPECT_EQ(ZELK_ErrorGetCode(), 7u);
    // Once all has arrived a position near the end is found without playing there.
    ZELKTEST_Arrive(file, bytes.size());
    const uint64_t reached = ZELK_ChannelSetPosition(stream, length - frameBytes, 0);
    ASSERT_NE(reached, ~uint64_t{0}) << "error " << ZELK_ErrorGetCode();
    EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), length);
    EXPECT_EQ(ZELK_ChannelSetPosition(stream, 0, 0), 0u);
    PlaysWhole(stream, file, length);
    ZELK_StreamFree(stream);
}

TEST_P(ArrivingFragmentsTest, AMovieDurationGivesTheWholeLengthFromTheStart) {
    ASSERT_NE(fixture_.name.find("frag"), std::string::npos) << "no fragmented fixture";
    const uint64_t frames = ReadDeclaredTrack(FixtureFile(fixture_)).frames;
    const std::vector<uint8_t> bytes = WithMovieDuration(FixtureFile(fixture_), frames, fixture_.sampleRate);
    const uint64_t frameBytes = BytesPerSampleFrame(fixture_, false);
    HostFile file = 0;
    const StreamHandle stream = OpenArriving(bytes, &file);
    ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
    EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), frames * frameBytes);
    EXPECT_EQ(ZELK_ChannelSetPosition(stream, (frames - 1) * frameBytes, 0), ~uint64_t{0});
    EXPECT_EQ(ZELK_ErrorGetCode(), 7u);
    PlaysWhole(stream, file, frames * frameBytes);
    ZELK_StreamFree(stream);
}

// A stream that cannot seek at all once built (a pipe, a live download)
// is read forward only: reading the fragments as they arrive must never
// take bytes of packets not yet played, or they could not be read again.
TEST_P(ArrivingFragmentsTest, ASourceThatCannotSeekPlaysWholeReadingForward) {
    ASSERT_NE(fixture_.name.find("frag"), std::string::npos) << "no fragmented fixture";
    const std::vector<uint8_t> bytes = FixtureFile(fixture_);
    const uint64_t length = ReadDeclaredTrack(bytes).frames * BytesPerSampleFrame(fixture_, false);
    HostFile file = 0;
    const StreamHandle stream = OpenArriving(bytes, &file);
    ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
    ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_SEEK, 1);
    PlaysWhole(stream, file, length);
    ZELK_StreamFree(stream);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ArrivingFragmentsTest, ::testing::Values("frag-base-moof", "frag-ismv"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
