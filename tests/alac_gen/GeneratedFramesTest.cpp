// A fixed set of generated frames (every element type, depth and channel
// count, and every part of the channel syntax) decoded against the PCM they
// were generated from; and streams of them played through the plug-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alac/AlacDecoder.h"
#include "alac/BitReader.h"
#include "alac/FrameDecoder.h"
#include "alac_gen/AlacGen.h"
#include "support/LoadedPlugin.h"
#include "support/StreamReading.h"

namespace {

// 16 to 32 bits, the common four first in every round.
constexpr uint8_t kDepths[] = {16, 20, 24, 32, 17, 18, 19, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31};
constexpr uint32_t kDepthCount = sizeof kDepths;
constexpr uint32_t kStreams = 8 * kDepthCount * 4;  // every channel count at every depth, 4 times
constexpr uint32_t kFramesPerStream = 6;

struct GeneratedStream {
    GenConfig config;
    std::vector<GenFrame> frames;
};

// Stream s: channel count and depth fixed by s, everything else from the
// seed; frames short enough that the set stays quick under emulation.
GeneratedStream MakeStream(uint32_t s, bool forPlugin) {
    // A few streams of one 65536-sample frame, where runs of 65535 zeros fit.
    const bool longFrame = s % 293 == 5;
    GenOptions options;
    options.maxFrameLength = longFrame ? 65536 : 1200;
    options.allowEmpty = !forPlugin;
    GenChoices choices(0x5EEDull * 1000003u + s);
    GeneratedStream out;
    out.config = ChooseConfig(choices, options);
    if (longFrame) out.config.samplesPerFrame = 65536;
    out.config.channelCount = uint8_t(1 + s % 8);
    out.config.bitDepth = kDepths[(s / 8) % kDepthCount];
    const uint32_t frames = longFrame ? 1 : kFramesPerStream;
    for (uint32_t f = 0; f < frames; ++f) out.frames.push_back(GenerateFrame(choices, out.config, options));
    return out;
}

struct DecoderDeleter {
    void operator()(AlacDecoder* d) const { AlacDecoderDestroy(d); }
};

std::string Describe(const GenConfig& c, uint32_t s, uint32_t f, uint64_t features = 0) {
    char hex[20];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(features));
    return "stream " + std::to_string(s) + " frame " + std::to_string(f) + " (features " + hex +
           "): " + std::to_string(c.channelCount) + " channels, " + std::to_string(c.bitDepth) +
           " bits, frame length " + std::to_string(c.samplesPerFrame) + ", kLimit " +
           std::to_string(c.kLimit) + ", historyMult " + std::to_string(c.historyMult) + ", initialHistory " +
           std::to_string(c.initialHistory);
}

// First differing index, or -1.
template <typename T>
long FirstDifference(const T* a, const T* b, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return long(i);
    return -1;
}

template <typename T>
void ExpectFrame(AlacDecoder& decoder, const GenFrame& frame, const std::vector<T>& expected,
                 bool floatOutput, const std::string& what) {
    std::vector<uint8_t> packet(frame.bytes);
    packet.resize(frame.bytes.size() + kPacketPadding, 0);
    // Output a little larger than a frame and pre-set, so that writes beyond
    // the delivered sample frames are no part of the comparison.
    std::vector<T> output(size_t(decoder.config.samplesPerFrame) * decoder.config.channelCount, T(77));
    BitReader reader = MakeBitReader(packet.data(), uint32_t(frame.bytes.size()));
    uint32_t count = 0;
    ASSERT_EQ(DecodeFrame(decoder, reader, output.data(), floatOutput, &count), kAlacOk) << what;
    ASSERT_EQ(count, frame.sampleCount) << what;
    const long at = FirstDifference(output.data(), expected.data(), expected.size());
    EXPECT_EQ(at, -1) << what << (floatOutput ? ", float" : ", 16-bit")
                      << ": first difference at sample frame "
                      << (at < 0 ? 0 : at / decoder.config.channelCount) << ", channel "
                      << (at < 0 ? 0 : at % decoder.config.channelCount) << ": decoded "
                      << (at < 0 ? 0.0 : double(output[size_t(at)])) << ", expected "
                      << (at < 0 ? 0.0 : double(expected[size_t(at)])) << " (value "
                      << (at < 0 ? 0 : frame.values[size_t(at)]) << ")";
}

TEST(GeneratedFrames, DecodeToTheirSourceAtEveryDepthAndChannelCount) {
    uint64_t features = 0;
    uint32_t coefCounts = 0;
    uint32_t frames = 0;
    for (uint32_t s = 0; s < kStreams; ++s) {
        const GeneratedStream stream = MakeStream(s, false);
        const std::vector<uint8_t> record = ConfigRecord(stream.config);
        std::unique_ptr<AlacDecoder, DecoderDeleter> decoder(AlacDecoderCreate());
        ASSERT_EQ(AlacDecoderInit(*decoder, record.data(), uint32_t(record.size())), kAlacOk);
        for (uint32_t f = 0; f < stream.frames.size(); ++f) {
            const GenFrame& frame = stream.frames[f];
            const std::string what = Describe(stream.config, s, f, frame.features);
            ExpectFrame(*decoder, frame, ExpectedInt16(frame, stream.config), false, what);
            ExpectFrame(*decoder, frame, ExpectedFloat(frame, stream.config), true, what);
            if (HasFatalFailure() || HasFailure()) return;
            features |= frame.features;
            coefCounts |= frame.coefCounts;
            ++frames;
        }
    }
    // The set reaches every part of the syntax the generator knows, but for
    // codes cut by their window: they need a history of 2^26 or more, which
    // only a wrapping history product reaches, on the way to where the
    // coder gives up on the channel.
    // Nor for a value of exactly 65535 right after a short zero run (a
    // residual of 32768 or -32768 after zeros), which the set's signals do
    // not hold: ResidualDecoderTest decodes that case, and the fuzz corpus's
    // lav-max-value-after-run generates it.
    for (uint32_t bit = 0; bit < kGenFeatureCount; ++bit) {
        if ((uint64_t{1} << bit) == kGenWindowCut || (uint64_t{1} << bit) == kGenMaxValueAfterRun) continue;
        EXPECT_NE(features & (uint64_t{1} << bit), 0u) << "no generated frame has feature bit " << bit;
    }
    EXPECT_EQ(coefCounts, 0xFFFFFFFFu) << "coefficient counts never generated: " << std::hex << ~coefCounts;
    RecordProperty("frames", int(frames));
}

// Every 8th stream of the set (each channel count, every depth in turn) as
// an MP4 file through the plug-in, in the delivered channel order.
TEST(GeneratedFrames, PlayThroughThePluginAsStreams) {
    const PluginUnderTest& plugin = LoadedPlugin();
    ASSERT_NE(plugin.createFromFile, nullptr) << "cannot load " ZELKALAC_PLUGIN_PATH;
    for (uint32_t s = 0; s < kStreams; s += 7) {
        const GeneratedStream stream = MakeStream(s, true);
        const GenConfig& c = stream.config;
        const std::vector<uint8_t> file = WrapInMp4(c, stream.frames);
        const bool floatOutput = s % 2 == 1;
        std::vector<uint8_t> expected;
        const uint8_t* order = StreamChannelOrder(c.channelCount);
        for (const GenFrame& frame : stream.frames) {
            const std::vector<int16_t> pcm16 = ExpectedInt16(frame, c);
            const std::vector<float> pcmFloat = ExpectedFloat(frame, c);
            for (uint32_t i = 0; i < frame.sampleCount; ++i) {
                for (uint32_t k = 0; k < c.channelCount; ++k) {
                    const size_t at = size_t(i) * c.channelCount + order[k];
                    const uint8_t* bytes = floatOutput ? reinterpret_cast<const uint8_t*>(&pcmFloat[at])
                                                       : reinterpret_cast<const uint8_t*>(&pcm16[at]);
                    expected.insert(expected.end(), bytes, bytes + (floatOutput ? 4 : 2));
                }
            }
        }
        ZELKTEST_Reset();
        const HostFile hostFile = ZELKTEST_OpenMemory(file.data(), file.size(), 0);
        ASSERT_NE(hostFile, 0u);
        const StreamHandle handle = plugin.createFromFile(hostFile, floatOutput ? 0x100 : 0);
        ASSERT_NE(handle, 0u) << Describe(c, s, 0);
        const ReadOutcome read = ReadToEnd(handle, 4096 + 6 * s);
        ZELK_StreamFree(handle);
        EXPECT_TRUE(read.ended) << Describe(c, s, 0);
        ASSERT_EQ(read.bytes.size(), expected.size()) << Describe(c, s, 0);
        const long at = FirstDifference(read.bytes.data(), expected.data(), expected.size());
        EXPECT_EQ(at, -1) << Describe(c, s, 0) << ": first difference at byte " << at;
    }
    ZELKTEST_Reset();
}

}  // namespace
