/*
 * Calls the stream's query and seek functions directly on its record and checks the answer
 * together with the error code each call leaves. Open() comes first in every test: it sets the
 * stream, the fixture and the bytes per sample frame from which the expected numbers are worked
 * out. Seeks are judged by what plays next: bytes read from the handle are compared with the
 * fixture's PCM from the position reached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alac/AlacDecoder.h"
#include "stream/StreamQueries.h"
#include "stream/StreamTestSupport.h"
#include "support/StreamReading.h"

namespace {

// The answer of QueryLength and DoSeek to a refused request; the reason is in the error code.
constexpr uint64_t kAllOnes = ~uint64_t{0};

class StreamQueriesTest : public StreamTest {
protected:
    // frameBytes_ follows the float flag: a stereo fixture gives 4 bytes per sample frame in
    // 16-bit output and 8 in float.
    void Open(const Fixture& fixture, uint32_t flags = 0) {
        fixture_ = &fixture;
        stream_ = OpenFixture(fixture, flags);
        ASSERT_NE(stream_.handle, 0u) << ZELK_ErrorGetCode();
        frameBytes_ = BytesPerSampleFrame(fixture, (flags & kStreamFlagFloat) != 0);
    }
    void* User() const { return stream_.record; }

    const Fixture* fixture_ = nullptr;
    OpenedStream stream_;
    uint64_t frameBytes_ = 0;
};

TEST_F(StreamQueriesTest, LengthIsTheDecodedByteCountInModeZeroOnly) {
    Open(RequireFixture(2, 16));
    EXPECT_EQ(QueryLength(User(), 0), fixture_->frames * frameBytes_);
    EXPECT_EQ(ZELK_ErrorGetCode(), 0u);
    EXPECT_EQ(QueryLength(User(), 1), kAllOnes);
    EXPECT_EQ(ZELK_ErrorGetCode(), 37u);
}

TEST_F(StreamQueriesTest, CheckSeekAnswersAndErrorCodes) {
    Open(RequireFixture(2, 16));
    const uint64_t length = fixture_->frames * frameBytes_;
    struct Case {
        uint64_t position;
        uint32_t mode;
        uint32_t result;
        uint32_t error;
    };
    // Valid positions lie below the length, so length - 1 passes and length gives 7. In the last
    // row the low byte of 0x201 is 1, and the bad mode's 37 wins over the position's 7.
    const Case cases[] = {
        {0, 0, 1, 0},     {length - 1, 0, 1, 0},  {length, 0, 0, 7}, {length + 12345, 0, 0, 7},
        {0, 0x100, 1, 0},  // only the low 8 bits choose the kind of position
        {0, 1, 0, 37},    {length, 0x201, 0, 37},
    };
    for (const Case& c : cases) {
        ZELKTEST_ResetCalls();
        EXPECT_EQ(CheckSeek(User(), c.position, c.mode), c.result) << c.position << " mode " << c.mode;
        EXPECT_EQ(ZELK_ErrorGetCode(), c.error) << c.position << " mode " << c.mode;
    }
    EXPECT_EQ(stream_.record->nextPacket, 0u) << "checking moved the stream";
}

TEST_F(StreamQueriesTest, DoSeekReachesTheStartOfThePacketHoldingThePosition) {
    Open(RequireFixture(2, 16));
    // For 16-bit stereo this is 4096 * 4 = 16384 bytes.
    const uint64_t packetBytes = 4096 * frameBytes_;
    struct Case {
        uint64_t position;
        uint64_t reached;
    };
    // Positions round down to a packet start: 16383 goes to 0, 16384 stays, and 49155 goes to
    // 49152.
    const Case cases[] = {
        {0, 0},
        {100, 0},
        {packetBytes - 1, 0},
        {packetBytes, packetBytes},
        {3 * packetBytes + 3, 3 * packetBytes},  // not a whole sample frame
    };
    const std::vector<uint8_t> want = ExpectedPcm(*fixture_, false);
    // All cases share one stream, so each seek after the first starts from wherever the previous
    // read stopped, and some go backwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        ASSERT_EQ(DoSeek(User(), c.position, 0), c.reached);
        // 5000 sample frames are more than one packet of 4096, so the read also crosses into the
        // packet after the one sought. The last case needs a fixture of at least 3 * 4096 + 5000 =
        // 17288 sample frames.
        const std::vector<uint8_t> got = ReadBytes(stream_.handle, 5000 * frameBytes_);
        ASSERT_EQ(got.size(), 5000 * frameBytes_);
        EXPECT_EQ(std::memcmp(got.data(), want.data() + c.reached, got.size()), 0);
    }
}

TEST_F(StreamQueriesTest, DoSeekBeyondTheEndDropsStagedSamplesAndStaysAtItsPacket) {
    Open(RequireFixture(2, 16));
    const uint64_t packetBytes = 4096 * frameBytes_;
    // Half a frame delivered; the other half waits in the staging buffer.
    ASSERT_EQ(ReadBytes(stream_.handle, packetBytes / 2).size(), packetBytes / 2);
    // Makes sure there are staged samples to drop; otherwise the checks below would prove nothing
    // about them.
    ASSERT_NE(stream_.record->deliverCount, stream_.record->deliverPos);

    const uint64_t length = fixture_->frames * frameBytes_;
    EXPECT_EQ(DoSeek(User(), length, 0), kAllOnes);
    EXPECT_EQ(ZELK_ErrorGetCode(), 7u);
    // Packet 0 was already decoded for the half read above, so the refused seek leaves the stream
    // before packet 1.
    EXPECT_EQ(stream_.record->nextPacket, 1u);

    const std::vector<uint8_t> want = ExpectedPcm(*fixture_, false);
    const std::vector<uint8_t> got = ReadBytes(stream_.handle, packetBytes);
    ASSERT_EQ(got.size(), packetBytes);
    EXPECT_EQ(std::memcmp(got.data(), want.data() + packetBytes, got.size()), 0)
        << "playing did not go on with the next packet";
}

TEST_F(StreamQueriesTest, BitRateIsTheByteRateInKilobits) {
    Open(RequireFixture(2, 16));
    const uint32_t natural = stream_.record->byteRate;
    const double fileBytes = double(FixtureFile(*fixture_).size());
    // Frames over the sample rate are seconds, so this is what the reported rate amounts to over
    // the whole playing time. It has to fill more than 80% of the file without exceeding it.
    const double mediaBytes = double(natural) * double(fixture_->frames) / fixture_->sampleRate;
    EXPECT_LE(mediaBytes, fileBytes);
    EXPECT_GT(mediaBytes, 0.8 * fileBytes) << "byte rate " << natural;

    stream_.record->byteRate = 100000;
    float value = -1;
    EXPECT_EQ(QueryAttribute(User(), 12, &value, 0), 1u);
    EXPECT_EQ(ZELK_ErrorGetCode(), 0u);
    // 0.008f is slightly more than 0.008, so the product rounds to 800.00006. Dividing 100000 by
    // 125 would give exactly 800 and fail here.
    EXPECT_EQ(value, 800.00006f);
    EXPECT_EQ(value, float(100000) * 0.008f);

    value = -1;
    EXPECT_EQ(QueryAttribute(User(), 11, &value, 0), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), 19u);
    EXPECT_EQ(QueryAttribute(User(), 12, &value, 1), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), 37u);
    EXPECT_EQ(value, -1) << "a refused query wrote the value";
}

TEST_F(StreamQueriesTest, InfoReportsTheFormatCodeAndTheEncodedBitDepth) {
    for (uint32_t flags : {0u, kStreamFlagFloat}) {
        Open(RequireFixture(2, 24), flags);
        uint32_t info[8];
        // The filling shows which words QueryInfo leaves untouched.
        std::memset(info, 0xEE, sizeof info);
        QueryInfo(User(), info);
        EXPECT_EQ(info[3], 0x00010E00u);
        // Stays 24 in both passes, as the output format has no say in it.
        EXPECT_EQ(info[4], 24u);
        for (int word : {0, 1, 2, 5}) EXPECT_EQ(info[word], 0xEEEEEEEEu) << "word " << word;
        // The next pass overwrites stream_, which would lose this handle.
        ZELK_StreamFree(stream_.handle);
    }
}

}  // namespace
