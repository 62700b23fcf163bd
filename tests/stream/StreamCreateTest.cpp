/*
 * Builds streams from fixture files, patched copies of them and sources that are still arriving,
 * then judges the result by the test host's log of calls, its counts of live streams and open
 * files, and the stream's own record. Logged arguments are read by position, so a change in a host
 * function's parameter order has to be followed here. The rule behind many of the checks is
 * ownership: a successful creation hands the file to the stream, while a failed one leaves it open
 * and unattached for the caller.
 */
#include <gtest/gtest.h>

#include <vector>

#include "alac/AlacDecoder.h"
#include "index/PacketIndex.h"
#include "stream/StreamCreate.h"
#include "stream/StreamTestSupport.h"
#include "support/BigEndian.h"
#include "support/Mp4Layout.h"
#include "support/StreamReading.h"

namespace {

class StreamCreateTest : public StreamTest {};

TEST_F(StreamCreateTest, OnlyTheKeptCallerBitsAndTheFilesCopiedBitReachTheStream) {
    struct Case {
        uint32_t callerFlags;
        uint32_t fileFlags;
        uint32_t streamFlags;
    };
    // The mask 0x3F24019C is the set of caller bits that are kept, and 0xC0DBFE63 is its exact
    // complement. Bit 0x100000 lies outside the mask, so it can only come from the file's flags.
    // The last row sets the other file bits except bit 0.
    const Case cases[] = {
        {0, 0, 0},
        {0xFFFFFFFF, 0, 0x3F24019C},
        {0x100, 0, 0x100},
        {0xC0DBFE63, 0, 0},  // every bit outside the kept set
        {0, 0x100000, 0x100000},
        {0x100000, 0, 0},            // that bit comes only from the file
        {0x104, 0xFFEFFFFE, 0x104},  // other file bits stay out (bit 0 would mean arriving)
    };
    const Fixture& fixture = RequireFixture(2, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.callerFlags << " " << c.fileFlags);
        const OpenedStream stream = OpenFixture(fixture, c.callerFlags, c.fileFlags);
        ASSERT_NE(stream.handle, 0u);
        // The flags are checked both as passed to the host and as stored in the record, because
        // the two must agree on the sample format.
        EXPECT_EQ(ZELKTEST_LastCall("HostCreateStream")[2], c.streamFlags);
        EXPECT_EQ(stream.record->flags, c.streamFlags);
        ZELK_StreamFree(stream.handle);
    }
}

TEST_F(StreamCreateTest, ABuiltStreamIsCompleteAndOwnsItsFile) {
    const Fixture& fixture = RequireFixture(2, 16);
    // The second round asks for float output, so flags != 0 below also selects the size of a
    // sample frame used for the expected length.
    for (uint32_t flags : {0u, kStreamFlagFloat}) {
        const OpenedStream stream = OpenFixture(fixture, flags);
        ASSERT_NE(stream.handle, 0u);
        EXPECT_EQ(ZELK_ErrorGetCode(), 0u);
        const uint64_t* created = ZELKTEST_LastCall("HostCreateStream");
        EXPECT_EQ(created[0], fixture.sampleRate);
        EXPECT_EQ(created[1], fixture.channels);
        const StreamRecord& record = *stream.record;
        EXPECT_EQ(record.lengthBytes, fixture.frames * BytesPerSampleFrame(fixture, flags != 0));
        EXPECT_EQ(record.nextPacket, 0u);
        // Equal position and count mean that no decoded frames are waiting for delivery, whatever
        // the two values are.
        EXPECT_EQ(record.deliverPos, record.deliverCount);
        EXPECT_NE(record.stagingBuffer, nullptr);
        ASSERT_NE(record.index.packetCount, 0u);
        EXPECT_EQ(record.dataStart, GetPacketOffset(record.index, 0));
        const uint64_t* attached = ZELKTEST_LastCall("HostAttachFile");
        ASSERT_NE(attached, nullptr);
        EXPECT_EQ(attached[0], stream.file);
        EXPECT_EQ(attached[1], stream.handle);
        ZELK_StreamFree(stream.handle);
        // The test never closes the file itself, so a count of zero after the free shows that the
        // stream closed it.
        EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u) << "the stream did not take the file";
    }
}

TEST_F(StreamCreateTest, PacketsTheDurationTableDoesNotDescribeAreNotCountedNorPlayed) {
    const Fixture& fixture = RequireFixture(2, 16);
    std::vector<uint8_t> file = FixtureFile(fixture);
    FileLayout layout;
    ASSERT_EQ(ReadFileLayout(file, layout), "");
    // Counted from the box type, the version is at +4, the number of runs at +8, and the runs
    // follow from +12 as pairs of packet count and duration. The second run's packet count is
    // therefore at +20.
    const size_t stts = size_t(layout.sttsAt) + 4;  // the box type
    auto field = [&](size_t at) { return LoadBE32(file, at); };
    ASSERT_GE(field(stts + 8), 2u) << "a fixture with a final partial packet";
    // The last run says it holds no packets: the packets after the first
    // run stay undescribed.
    const uint32_t firstRunFrames = field(stts + 12) * field(stts + 16);
    for (size_t k = 0; k < 4; ++k) file[stts + 20 + k] = 0;

    const OpenedStream stream = OpenBytes(file, 0);
    ASSERT_NE(stream.handle, 0u);
    const uint32_t frameBytes = BytesPerSampleFrame(fixture, false);
    // The announced length and the bytes really delivered must shrink together. A first run of 10
    // packets of 4096 frames, for example, allows 40960 frames in both.
    EXPECT_EQ(stream.record->lengthBytes, uint64_t(firstRunFrames) * frameBytes);
    const ReadOutcome got = ReadToEnd(stream.handle, 1 << 20);
    EXPECT_TRUE(got.ended);
    EXPECT_EQ(got.bytes.size(), uint64_t(firstRunFrames) * frameBytes);
}

TEST_F(StreamCreateTest, NewerHostsGetTheirChannelUnlocked) {
    struct Case {
        uint32_t version;
        bool unlocked;
    };
    // The values on both sides of the limit are covered: 0x02040FFF is the last version without
    // the call and 0x02041000 the first with it.
    const Case cases[] = {{0x02041000, true}, {0x0204FFFF, true}, {0x02040FFF, false}, {0x02040000, false}};
    const Fixture& fixture = RequireFixture(2, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version);
        ZELKTEST_SetVersion(c.version);
        // Clearing the log makes the call count below belong to this case alone. The version has
        // to be set before the stream is opened, since the call is expected during creation.
        ZELKTEST_ResetCalls();
        const OpenedStream stream = OpenFixture(fixture, 0);
        ASSERT_NE(stream.handle, 0u);
        ASSERT_EQ(ZELKTEST_CallCount("ZELK_ChannelLock", 0), c.unlocked ? 1u : 0u);
        if (c.unlocked) {
            EXPECT_EQ(ZELKTEST_LastCall("ZELK_ChannelLock")[0], stream.handle);
            EXPECT_EQ(ZELKTEST_LastCall("ZELK_ChannelLock")[1], 0u);
        }
        ZELK_StreamFree(stream.handle);
    }
}

// A copy of a fixture with one byte of its codec configuration record set.
std::vector<uint8_t> WithConfigByte(const Fixture& fixture, size_t field, uint8_t value) {
    std::vector<uint8_t> file = FixtureFile(fixture);
    FileLayout layout;
    // Non-fatal checks are used because the fatal ASSERT macros need a function that returns void.
    EXPECT_EQ(ReadFileLayout(file, layout), "");
    const size_t config = size_t(layout.configOffset);
    EXPECT_NE(config, 0u);
    // Byte 9 of the record holds the channel count, so comparing it with the fixture catches a
    // wrong offset before an unrelated byte is overwritten.
    EXPECT_EQ(file[config + 9], fixture.channels) << "not the configuration record";
    file[config + field] = value;
    return file;
}

TEST_F(StreamCreateTest, FailuresLeaveNoStreamAndTheFileOpen) {
    const Fixture& fixture = RequireFixture(2, 16);
    const std::vector<uint8_t> notMp4(4096, 0x5A);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t fault;
        uint32_t error;
    };
    const Case cases[] = {
        {"not MP4", notMp4, ZELKTEST_FAULT_NONE, 41},
        {"9 channels", WithConfigByte(fixture, 9, 9), ZELKTEST_FAULT_NONE, 41},
        {"0 channels", WithConfigByte(fixture, 9, 0), ZELKTEST_FAULT_NONE, 41},
        {"compatible version 1", WithConfigByte(fixture, 4, 1), ZELKTEST_FAULT_NONE, 41},
        {"host refuses the stream", FixtureFile(fixture), ZELKTEST_FAULT_REFUSE_STREAM, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case leaves its file open on purpose, so without a reset the count of exactly one
        // open file would fail from the second case on.
        ZELKTEST_Reset();
        if (c.fault != ZELKTEST_FAULT_NONE) ZELKTEST_SetFault(c.fault, 1);
        const OpenedStream stream = OpenBytes(c.bytes, 0);
        EXPECT_EQ(stream.handle, 0u);
        EXPECT_EQ(ZELK_ErrorGetCode(), c.error);
        EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
        // One file still open, no attach and no close together show that the caller keeps the file
        // after a failure.
        EXPECT_EQ(ZELKTEST_OpenFileCount(), 1u);
        EXPECT_EQ(ZELKTEST_CallCount("HostAttachFile", 0), 0u);
        EXPECT_EQ(ZELKTEST_CallCount("HostCloseFile", 0), 0u);
    }
}

TEST_F(StreamCreateTest, AnArrivingFileStartsBufferingAtTheByteRate) {
    const Fixture* fixture = MoovFirstFixture();
    ASSERT_NE(fixture, nullptr);
    const std::vector<uint8_t> file = FixtureFile(*fixture);
    const OpenedStream local = OpenBytes(file, 0);
    ASSERT_NE(local.handle, 0u);
    // The same bytes opened as a local file supply the expected rate, which is copied out before
    // that stream is freed.
    const uint32_t byteRate = local.record->byteRate;
    EXPECT_EQ(ZELKTEST_CallCount("HostStartBuffering", 0), 0u) << "a local file needs no buffering";
    ZELK_StreamFree(local.handle);

    // Only the first 4096 bytes have arrived at this point. The fixture has its track description
    // ahead of the media data, so creation need not wait for the media.
    const HostFile arriving = ZELKTEST_OpenArriving(file.data(), file.size(), 4096, 4096);
    const StreamHandle stream = StreamCreateFromFile(arriving, 0);
    ASSERT_NE(stream, 0u) << ZELK_ErrorGetCode();
    const uint64_t* buffering = ZELKTEST_LastCall("HostStartBuffering");
    ASSERT_NE(buffering, nullptr);
    EXPECT_EQ(buffering[0], arriving);
    EXPECT_EQ(buffering[1], byteRate);
    EXPECT_EQ(buffering[2], 0u);
}

TEST_F(StreamCreateTest, RefusedBufferingFreesTheStreamWithError1) {
    const Fixture* fixture = MoovFirstFixture();
    ASSERT_NE(fixture, nullptr);
    const std::vector<uint8_t> file = FixtureFile(*fixture);
    // The 1 makes the first request for buffering fail.
    ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_BUFFERING, 1);
    const HostFile arriving = ZELKTEST_OpenArriving(file.data(), file.size(), 4096, 4096);
    EXPECT_EQ(StreamCreateFromFile(arriving, 0), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), 1u);
    EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 1u) << "the file should stay the caller's";
    // Attaching has to come after buffering has started; otherwise a refusal would find the file
    // already handed to the stream.
    EXPECT_EQ(ZELKTEST_CallCount("HostAttachFile", 0), 0u);
}

// With the media data first, the track description lies behind it and cannot be reached until the
// media has arrived.
TEST_F(StreamCreateTest, AnArrivingFileWithItsMediaFirstFailsWith47) {
    const Fixture* fixture = MdatFirstFixture();
    ASSERT_NE(fixture, nullptr);
    const std::vector<uint8_t> file = FixtureFile(*fixture);
    const HostFile arriving = ZELKTEST_OpenArriving(file.data(), file.size(), 4096, 4096);
    EXPECT_EQ(StreamCreateFromFile(arriving, 0), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), 47u);
    EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
}

}  // namespace
