/*
 * Reads streams through the host, and once by calling the stream procedure directly, and compares
 * the bytes with the expected PCM of the fixture. Some tests vary the request sizes, others patch
 * a packet or its entry in the size table, inject a short read or hold back part of the file. The
 * record is inspected as well: nextPacket shows how far reading went, deliverCount whether the
 * staging buffer was used, and readBufferSize whether an oversized packet was given memory. Faults
 * are set after the stream is open, and patches are made before.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alac/AlacDecoder.h"
#include "index/PacketIndex.h"
#include "stream/PacketBound.h"
#include "stream/StreamCreate.h"
#include "stream/StreamProc.h"
#include "stream/StreamTestSupport.h"
#include "support/BigEndian.h"
#include "support/ByteCompare.h"
#include "support/Mp4Layout.h"
#include "support/StreamReading.h"
#include "support/UnsizedSource.h"

namespace {

// The host's result carries this flag in its top bit and the number of delivered bytes in the
// rest, so data and the end can come in one call.
constexpr uint32_t kEnded = 0x80000000u;

class StreamProcTest : public StreamTest {};

struct FormatCase {
    uint32_t channels;
    uint32_t bitDepth;
    bool floatOutput;
};

// A frame goes straight into the buffer when it fits there, 6 channels each
// at its delivered position; otherwise through the staging buffer.
const FormatCase kFormats[] = {{2, 16, false}, {2, 24, true}, {6, 16, false}, {6, 24, true}};

// Request sizes from sample frame counts; a negative count -n asks for n
// sample frames and one stray byte (a length that is not whole frames).
std::vector<uint32_t> RequestBytes(const std::vector<int64_t>& framesPattern, uint32_t frameBytes) {
    std::vector<uint32_t> bytes;
    for (int64_t frames : framesPattern) {
        // With sample frames of 4 bytes, -3 becomes 3 * 4 + 1 = 13 bytes, while 3 becomes 12.
        bytes.push_back(frames < 0 ? uint32_t(-frames) * frameBytes + 1 : uint32_t(frames) * frameBytes);
    }
    return bytes;
}

TEST_F(StreamProcTest, EveryRequestSizeGivesTheSameByteStream) {
    // Requests of 4095 and 4097 frames sit just beside the usual 4096-frame packet, so the packet
    // boundaries drift through the buffer. The largest request, 1 << 22 frames, still fits 32 bits
    // at 24 bytes per frame of six float channels.
    const std::vector<std::vector<int64_t>> patterns = {
        {1}, {4097}, {4095}, {-3}, {1 << 22}, {1, 4096, 7, -5, 8191, 2},
    };
    for (const FormatCase& format : kFormats) {
        const Fixture& fixture = RequireFixture(format.channels, format.bitDepth);
        const std::vector<uint8_t> want = ExpectedPcm(fixture, format.floatOutput);
        const uint32_t frameBytes = BytesPerSampleFrame(fixture, format.floatOutput);
        for (const auto& pattern : patterns) {
            SCOPED_TRACE(testing::Message() << fixture.name << (format.floatOutput ? " float" : " 16-bit")
                                            << " first request " << pattern[0]);
            const OpenedStream stream = OpenFixture(fixture, format.floatOutput ? kStreamFlagFloat : 0);
            ASSERT_NE(stream.handle, 0u) << ZELK_ErrorGetCode();
            const ReadOutcome got = ReadToEndInPattern(stream.handle, RequestBytes(pattern, frameBytes));
            EXPECT_TRUE(got.ended);
            EXPECT_FALSE(got.overran);
            // Comparing the whole stream catches frames that are lost, repeated or reordered where
            // one request ends and the next begins.
            EXPECT_TRUE(SameBytes(got.bytes, want));
            ZELK_StreamFree(stream.handle);
        }
    }
}

TEST_F(StreamProcTest, LengthZeroReadsNothing) {
    const OpenedStream stream = OpenFixture(RequireFixture(2, 16), 0);
    ASSERT_NE(stream.handle, 0u);
    // Creation may already have read from the file, so only the difference from this count
    // matters.
    const uint32_t readsBefore = ZELKTEST_CallCount("HostReadFile", 0);
    uint8_t byte = 0;
    // The procedure is called directly with the record as its user argument, so that the zero
    // length reaches it whatever the host does with empty requests. The result must also lack the
    // end flag.
    EXPECT_EQ(AlacStreamProc(stream.handle, &byte, 0, stream.record), 0u);
    EXPECT_EQ(ZELKTEST_CallCount("HostReadFile", 0), readsBefore);
    EXPECT_EQ(stream.record->nextPacket, 0u);
}

// Stereo as decoded, 6 channels in their delivered order.
TEST_F(StreamProcTest, WholeFramesGoStraightIntoALargeBuffer) {
    for (uint32_t channels : {2u, 6u}) {
        const Fixture& fixture = RequireFixture(channels, 16);
        SCOPED_TRACE(fixture.name);
        const OpenedStream stream = OpenFixture(fixture, 0);
        ASSERT_NE(stream.handle, 0u);
        // The request size below counts on frames of 4096 samples.
        ASSERT_EQ(stream.record->decoder->config.samplesPerFrame, 4096u);
        // Four whole frames of 16-bit samples make 65536 bytes for stereo and 196608 for six
        // channels, which leaves no partial frame to stage.
        const uint32_t bytes = 4 * 4096 * channels * 2;
        std::vector<uint8_t> buffer(bytes);
        EXPECT_EQ(ZELK_ChannelGetData(stream.handle, buffer.data(), bytes), bytes);
        // Exactly four packets are consumed, so nothing is decoded ahead of the request.
        EXPECT_EQ(stream.record->nextPacket, 4u);
        EXPECT_EQ(stream.record->deliverCount, 0u) << "a frame that fit went through the staging buffer";
        const std::vector<uint8_t> want = ExpectedPcm(fixture, false);
        ASSERT_GE(want.size(), buffer.size());
        EXPECT_EQ(std::memcmp(buffer.data(), want.data(), buffer.size()), 0);
        ZELK_StreamFree(stream.handle);
    }
}

TEST_F(StreamProcTest, AfterTheLastPacketOnlyTheEndFlagComes) {
    const OpenedStream stream = OpenFixture(RequireFixture(2, 16), 0);
    ASSERT_NE(stream.handle, 0u);
    const ReadOutcome got = ReadToEnd(stream.handle, 1 << 20);
    ASSERT_TRUE(got.ended);
    std::vector<uint8_t> buffer(4096);
    // The second call shows that the end state lasts: each call returns the flag with zero bytes.
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(ZELK_ChannelGetData(stream.handle, buffer.data(), 4096), kEnded);
    }
}

// Frames of packets [0, packet) of a stream's source, and the frame count of
// the packet itself.
struct PacketSpan {
    uint64_t firstFrame;
    uint32_t frames;
    uint64_t offset;
};

// The first frame is the sum of the durations of the packets before it. With durations of 4096,
// packet 2 starts at frame 8192. The checks are non-fatal because the function returns a value.
PacketSpan SpanOf(const StreamRecord& record, uint32_t packet) {
    PacketSpan span{0, 0, GetPacketOffset(record.index, packet)};
    uint32_t duration = 0;
    uint32_t size = 0;
    for (uint32_t n = 0; n < packet; ++n) {
        EXPECT_TRUE(GetPacketInfo(record.index, n, &duration, &size));
        span.firstFrame += duration;
    }
    EXPECT_TRUE(GetPacketInfo(record.index, packet, &span.frames, &size));
    return span;
}

TEST_F(StreamProcTest, AFrameThatFailsIsDroppedAndItsNeighboursJoin) {
    // These two formats are 16-bit stereo, delivered as decoded, and 16-bit six channels, which
    // are reordered.
    for (const FormatCase& format : {kFormats[0], kFormats[2]}) {
        const Fixture& fixture = RequireFixture(format.channels, format.bitDepth);
        SCOPED_TRACE(fixture.name);
        std::vector<uint8_t> file = FixtureFile(fixture);
        const OpenedStream clean = OpenBytes(file, 0);
        ASSERT_NE(clean.handle, 0u);
        // Packet 2 has packets before it, so the test also sees that frames delivered earlier
        // survive the failure.
        const PacketSpan span = SpanOf(*clean.record, 2);
        ZELK_StreamFree(clean.handle);
        // Element type 2 is not supported: the frame fails at once.
        file[span.offset] = 0x40;

        const OpenedStream damaged = OpenBytes(file, 0);
        ASSERT_NE(damaged.handle, 0u);
        const ReadOutcome got = ReadToEnd(damaged.handle, 1 << 20);
        std::vector<uint8_t> want = ExpectedPcm(fixture, false);
        const uint32_t frameBytes = BytesPerSampleFrame(fixture, false);
        // The expected output loses just the damaged packet's frames, with no silence in their
        // place. For stereo packets of 4096 frames at 4 bytes each, bytes 32768 up to but not
        // including 49152 go.
        want.erase(want.begin() + span.firstFrame * frameBytes,
                   want.begin() + (span.firstFrame + span.frames) * frameBytes);
        EXPECT_TRUE(got.ended);
        EXPECT_TRUE(SameBytes(got.bytes, want));
        ZELK_StreamFree(damaged.handle);
    }
}

TEST_F(StreamProcTest, AShortReadEndsTheStreamAfterWhatWasDecoded) {
    const Fixture& fixture = RequireFixture(2, 16);
    const OpenedStream stream = OpenFixture(fixture, 0);
    ASSERT_NE(stream.handle, 0u);
    // Setting the fault after creation keeps the reads made while opening out of the count, so the
    // third read is that of packet 2.
    ZELKTEST_SetFault(ZELKTEST_FAULT_SHORT_READ, 3);  // the third packet comes short
    std::vector<uint8_t> buffer(1 << 20);
    const uint32_t result = ZELK_ChannelGetData(stream.handle, buffer.data(), uint32_t(buffer.size()));
    const uint32_t twoPackets = 2 * 4096 * BytesPerSampleFrame(fixture, false);
    // Two stereo packets are 2 * 4096 * 4 = 32768 bytes, so the single call returns 0x80008000:
    // the data already decoded is kept and the end is reported with it.
    EXPECT_EQ(result, twoPackets | kEnded);
    const std::vector<uint8_t> want = ExpectedPcm(fixture, false);
    EXPECT_EQ(std::memcmp(buffer.data(), want.data(), twoPackets), 0);
}

TEST_F(StreamProcTest, APacketSizeBeyondTheFileEndsTheStreamWithoutObtainingIt) {
    const Fixture& fixture = RequireFixture(2, 16);
    std::vector<uint8_t> file = FixtureFile(fixture);
    FileLayout layout;
    ASSERT_EQ(ReadFileLayout(file, layout), "");
    const size_t stsz = size_t(layout.stszAt) + 4;  // the box type
    // Entries follow the version, the common size and the count.
    const size_t packet3 = stsz + 16 + 3 * 4;
    // The entry is big-endian, so these two bytes raise the size to at least 0x7FFF0000, almost 2
    // GiB, whatever the lower bytes hold.
    file[packet3] = 0x7F;
    file[packet3 + 1] = 0xFF;

    const OpenedStream stream = OpenBytes(file, 0);
    ASSERT_NE(stream.handle, 0u);
    const ReadOutcome got = ReadToEnd(stream.handle, 1 << 20);
    EXPECT_TRUE(got.ended);
    const std::vector<uint8_t> want = ExpectedPcm(fixture, false);
    const size_t threePackets = 3 * 4096 * BytesPerSampleFrame(fixture, false);
    // A wrong size has to stop the test here, since the comparison below reads that many bytes
    // from the result.
    ASSERT_EQ(got.bytes.size(), threePackets);
    EXPECT_EQ(std::memcmp(got.bytes.data(), want.data(), threePackets), 0);
    // A read buffer below 1 MiB shows that the claimed size was refused before memory was obtained
    // for it.
    EXPECT_LT(stream.record->readBufferSize, 1u << 20);
}

// A packet size from the table against the largest packet the stream's
// configuration allows: frameBound is that bound when the configuration
// states no maximum frame size of its own.
struct PacketSizeCase {
    const char* name;
    uint32_t (*statedMaximum)(uint32_t frameBound);  // null: as the encoder wrote it
    uint32_t (*size)(uint32_t frameBound, uint32_t uncompressedFrame);
    // True when the second packet should be decoded, false when the stream should end before it.
    bool read;
};

// A stated maximum raises the limit only while it stays within the ceiling. One of 4 GiB is
// ignored, so a packet one byte beyond the frame's own bound is still refused.
const PacketSizeCase kPacketSizes[] = {
    {"twice the uncompressed frame", nullptr, [](uint32_t, uint32_t u) { return 2 * u; }, true},
    {"the bound itself", nullptr, [](uint32_t b, uint32_t) { return b; }, true},
    {"one byte beyond the bound", nullptr, [](uint32_t b, uint32_t) { return b + 1; }, false},
    {"within a larger stated maximum", [](uint32_t b) { return b + 4096; },
     [](uint32_t b, uint32_t) { return b + 4096; }, true},
    {"beyond the bound, with a stated maximum of 4 GiB", [](uint32_t) { return 0xFFFFFFFFu; },
     [](uint32_t b, uint32_t) { return b + 1; }, false},
};

enum class SourceKind { kSized, kUnsized, kArriving };

const char* SourceName(SourceKind kind) {
    switch (kind) {
        case SourceKind::kSized: return "sized source";
        case SourceKind::kUnsized: return "unsized source";
        case SourceKind::kArriving: return "arriving source";
    }
    return "?";
}

// The second packet is given the case's size (its frame is followed by the
// next packets' bytes, which its end element leaves unread). Read, it is
// decoded as before; refused, the stream ends after the first packet
// without a buffer of that size, whether the source knows its end, cannot
// tell it, or is still arriving (and is then not waited for).
TEST_F(StreamProcTest, APacketLargerThanAnyFrameEndsTheStreamOnEveryKindOfSource) {
    const Fixture* moovFirst = MoovFirstFixture(2);
    ASSERT_NE(moovFirst, nullptr) << "no fixture with its track before its media data";
    const Fixture& fixture = *moovFirst;
    const std::vector<uint8_t> original = FixtureFile(fixture);
    FileLayout layout;
    ASSERT_EQ(ReadFileLayout(original, layout), "");
    const OpenedStream probe = OpenBytes(original, 0);
    ASSERT_NE(probe.handle, 0u);
    AlacConfig config = probe.record->decoder->config;
    ZELK_StreamFree(probe.handle);
    // Clearing the stated maximum yields the bound that follows from the frame alone, which is
    // what the cases take as frameBound.
    config.maxFrameBytes = 0;
    const uint32_t frameBound = LargestPacketBytes(config);
    const uint32_t frameBytes = BytesPerSampleFrame(fixture, false);
    const uint32_t uncompressedFrame = config.samplesPerFrame * frameBytes;
    const std::vector<uint8_t> want = ExpectedPcm(fixture, false);

    for (const PacketSizeCase& c : kPacketSizes) {
        // Each case patches a fresh copy, so the size and maximum of one case do not carry over to
        // the next.
        std::vector<uint8_t> file = original;
        const uint32_t size = c.size(frameBound, uncompressedFrame);
        // The enlarged packet must still lie inside the file. Otherwise a refusal could come from
        // the end of the file and would say nothing about the bound.
        ASSERT_LE(layout.packets[1].offset + size, file.size()) << c.name;
        if (c.statedMaximum != nullptr)
            PutBE32At(file, layout.configOffset + 12, c.statedMaximum(frameBound));
        // Size entries start 20 bytes after the start of the box, and 4 more bytes lead to the
        // second packet.
        PutBE32At(file, layout.stszAt + 20 + 4, size);
        // The arriving source begins with just the first packet complete, so a refused second
        // packet has to be turned down by its size while its bytes are still absent.
        const uint64_t firstPacketEnd = layout.packets[0].offset + layout.packets[0].size;
        for (const SourceKind kind : {SourceKind::kSized, SourceKind::kUnsized, SourceKind::kArriving}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << SourceName(kind));
            ZELKTEST_Reset();
            HostFile source = 0;
            switch (kind) {
                case SourceKind::kSized: source = ZELKTEST_OpenMemory(file.data(), file.size(), 0); break;
                case SourceKind::kUnsized: source = OpenUnsizedSource(file); break;
                case SourceKind::kArriving:
                    source = ZELKTEST_OpenArriving(file.data(), file.size(), firstPacketEnd, 4096);
                    break;
            }
            const OpenedStream stream = OpenHostFile(source, 0);
            ASSERT_NE(stream.handle, 0u);
            const ReadOutcome got =
                ReadToEnd(stream.handle, 1 << 20, kind == SourceKind::kArriving ? source : 0, 4096);
            EXPECT_TRUE(got.ended);
            const size_t decoded = size_t(c.read ? 2 : 1) * config.samplesPerFrame * frameBytes;
            // Only the first two frames are compared when the packet is read, because the larger
            // size also shifts the computed offsets of the packets that follow it in the same
            // chunk.
            ASSERT_GE(got.bytes.size(), decoded);
            EXPECT_TRUE(SameBytes(Slice(got.bytes, 0, decoded), Slice(want, 0, decoded)));
            if (c.read) {
                EXPECT_GE(stream.record->readBufferSize, size);
            } else {
                EXPECT_EQ(got.bytes.size(), decoded);
                // A buffer smaller than the refused size shows that the check came before the
                // allocation.
                EXPECT_LT(stream.record->readBufferSize, size);
            }
            ZELK_StreamFree(stream.handle);
        }
    }
}

TEST_F(StreamProcTest, APacketNotYetArrivedIsWaitedForAndThenRead) {
    const Fixture* fixture = MoovFirstFixture();
    ASSERT_NE(fixture, nullptr) << "no fixture with its track before its media data";
    const std::vector<uint8_t> file = FixtureFile(*fixture);
    const OpenedStream probe = OpenBytes(file, 0);
    ASSERT_NE(probe.handle, 0u);
    uint32_t firstDuration = 0, firstSize = 0;
    ASSERT_TRUE(GetPacketInfo(probe.record->index, 0, &firstDuration, &firstSize));
    // A local stream over the same bytes supplies the end of the first packet as its offset plus
    // its size.
    const uint64_t firstPacketEnd = probe.record->dataStart + firstSize;
    ZELK_StreamFree(probe.handle);

    // Everything but the last byte of the first packet has arrived.
    const HostFile arriving = ZELKTEST_OpenArriving(file.data(), file.size(), firstPacketEnd - 1, 1);
    const StreamHandle stream = StreamCreateFromFile(arriving, 0);
    ASSERT_NE(stream, 0u) << ZELK_ErrorGetCode();
    // The fifth argument of the logged creation call is the record's address, needed here because
    // the stream was not opened through a helper that returns it.
    auto* record = static_cast<StreamRecord*>(
        reinterpret_cast<void*>(uintptr_t(ZELKTEST_LastCall("HostCreateStream")[4])));
    std::vector<uint8_t> buffer(1 << 16);
    // Zero bytes without the end flag mean that nothing is available yet, so the host can ask
    // again later.
    EXPECT_EQ(ZELK_ChannelGetData(stream, buffer.data(), uint32_t(buffer.size())), 0u);
    // The packet position must not advance, or the unfinished packet would be skipped once its
    // last byte arrives.
    EXPECT_EQ(record->nextPacket, 0u);
    EXPECT_EQ(ZELKTEST_ArrivalWaits(arriving), 0u) << "the procedure read before the packet was there";

    ZELKTEST_Arrive(arriving, file.size());
    const ReadOutcome got = ReadToEnd(stream, 1 << 20);
    EXPECT_TRUE(got.ended);
    // Equality from the first byte shows that the earlier empty call lost nothing.
    EXPECT_TRUE(SameBytes(got.bytes, ExpectedPcm(*fixture, false)));
}

}  // namespace
