// Differential target: generated frames of every kind the frame format
// allows, with the output they must decode to. Each frame goes through
// DecodeFrame (16-bit or float output); with control bit 1 the frames also
// go as one MP4 file through the whole plug-in path. Both must give the
// generator's output exactly. Where libavcodec is linked (the libFuzzer
// build), its ALAC decoder must give the same samples too, outside the
// classes of legal syntax it is known to refuse or misread (LavClasses.h).
//
// Input: a control byte (bit 0 float output, bit 1 through the plug-in as a
// stream, bits 2-3 frames - 1, bit 4 frame lengths up to 65536 rather than
// 1200, bits 5-7 the request size of the stream), then the
// generator's decisions (GenChoices).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzHost.h"
#include "FuzzInput.h"
#include "alac/AlacDecoder.h"
#include "alac/BitReader.h"
#include "alac/FrameDecoder.h"
#include "alac_gen/AlacGen.h"
#include "stream/StreamCreate.h"
#include "zelk/zelk.h"
#if ZELKALAC_GEN_LIBAVCODEC
#include "LavClasses.h"
#include "LavFrames.h"
#endif

namespace {

template <typename T>
void ExpectOutput(const void* output, const std::vector<T>& expected, const char* what) {
    if (!expected.empty() && std::memcmp(output, expected.data(), expected.size() * sizeof(T)) != 0)
        FuzzFault(what);
}

void CheckFrame(AlacDecoder& decoder, const GenConfig& config, const GenFrame& frame, bool floatOutput) {
    std::vector<uint8_t> packet(frame.bytes);
    packet.resize(frame.bytes.size() + kPacketPadding, 0);
    const size_t samples = size_t(config.samplesPerFrame) * config.channelCount;
    void* output = std::malloc(samples * (floatOutput ? 4 : 2));
    if (output == nullptr) return;
    BitReader reader = MakeBitReader(packet.data(), uint32_t(frame.bytes.size()));
    uint32_t count = 0;
    if (DecodeFrame(decoder, reader, output, floatOutput, &count) != kAlacOk)
        FuzzFault("generated frame refused");
    if (count != frame.sampleCount) FuzzFault("generated frame decoded to another sample count");
    if (floatOutput)
        ExpectOutput(output, ExpectedFloat(frame, config), "generated frame decoded wrong (float)");
    else ExpectOutput(output, ExpectedInt16(frame, config), "generated frame decoded wrong (16-bit)");
    std::free(output);
}

// The frames' output as the stream delivers it, in its channel order.
std::vector<uint8_t> ExpectedStream(const GenConfig& c, const std::vector<GenFrame>& frames,
                                    bool floatOutput) {
    const size_t sampleBytes = floatOutput ? 4 : 2;
    size_t total = 0;
    for (const GenFrame& frame : frames) total += frame.values.size() * sampleBytes;
    std::vector<uint8_t> out(total);
    uint8_t* at = out.data();
    const uint8_t* order = StreamChannelOrder(c.channelCount);
    for (const GenFrame& frame : frames) {
        const std::vector<int16_t> pcm16 = floatOutput ? std::vector<int16_t>{} : ExpectedInt16(frame, c);
        const std::vector<float> pcmFloat = floatOutput ? ExpectedFloat(frame, c) : std::vector<float>{};
        const uint8_t* pcm = floatOutput ? reinterpret_cast<const uint8_t*>(pcmFloat.data())
                                         : reinterpret_cast<const uint8_t*>(pcm16.data());
        for (uint32_t i = 0; i < frame.sampleCount; ++i) {
            const uint8_t* row = pcm + size_t(i) * c.channelCount * sampleBytes;
            for (uint32_t k = 0; k < c.channelCount; ++k, at += sampleBytes)
                std::memcpy(at, row + order[k] * sampleBytes, sampleBytes);
        }
    }
    return out;
}

void CheckStream(const GenConfig& config, const std::vector<GenFrame>& frames, bool floatOutput,
                 uint32_t request) {
    UseStandInHost();
    ZELKTEST_Reset();
    const std::vector<uint8_t> file = WrapInMp4(config, frames);
    const FuzzFileShape shape{false, false, 0, 1};
    HostFile hostFile = OpenFuzzFile(file.data(), file.size(), shape);
    if (hostFile == 0) return;
    StreamHandle stream = StreamCreateFromFile(hostFile, floatOutput ? kStreamFlagFloat : 0);
    if (stream == 0) FuzzFault("generated stream refused");
    const std::vector<uint8_t> expected = ExpectedStream(config, frames, floatOutput);
    // Each request lands right behind the last; the room of one request
    // past the expected end lets an overlong stream show as a difference.
    std::vector<uint8_t> decoded(expected.size() + request);
    size_t have = 0;
    for (uint32_t calls = 0;; ++calls) {
        const uint32_t result = ZELK_ChannelGetData(stream, decoded.data() + have, request);
        const uint32_t written = result & ~kStreamProcEnded;
        if (written > request) FuzzFault("generated stream wrote past its request");
        have += written;
        if (result & kStreamProcEnded) break;
        if (have > expected.size()) FuzzFault("generated stream decoded wrong (too long)");
        if (written == 0 || calls > expected.size()) FuzzFault("generated stream made no progress");
    }
    ZELK_StreamFree(stream);
    if (have != expected.size() || std::memcmp(decoded.data(), expected.data(), have) != 0)
        FuzzFault("generated stream decoded wrong");
}

#if ZELKALAC_GEN_LIBAVCODEC
void CheckWithLibavcodec(const GenConfig& config, const std::vector<GenFrame>& frames) {
    if (LavRefusesConfig(config)) return;
    LavFrames* lav = LavFramesOpen(ConfigRecord(config));
    if (lav == nullptr) FuzzFault("libavcodec refused a configuration it reads");
    const uint8_t* order = LavChannelOrder(config.channelCount);
    for (const GenFrame& frame : frames) {
        if (!LavComparable(config, frame)) continue;
        const LavOutput out = LavFramesDecode(lav, frame.bytes);
        if (!out.decoded) FuzzFault("libavcodec refused a generated frame outside its known classes");
        if (out.sampleCount != frame.sampleCount || out.channels != config.channelCount)
            FuzzFault("libavcodec decoded another sample count");
        const uint32_t cc = config.channelCount;
        for (size_t i = 0; i < out.samples.size(); ++i) {
            const int32_t value = frame.values[(i / cc) * cc + order[i % cc]];
            // Wider samples come left-aligned in 32 bits.
            const int32_t want =
                out.bitsPerSample == 16 ? value : int32_t(uint32_t(value) << (32 - config.bitDepth));
            if (out.samples[i] != want) FuzzFault("libavcodec disagrees with the generated output");
        }
    }
    LavFramesClose(lav);
}
#endif

// What each input generated, as libFuzzer features: every syntax feature
// of a frame, each pair of them in one frame, and each coefficient count.
// The generator is built without coverage, so these say which syntax an
// input reaches where the decoder's paths do not tell (a prediction that
// wraps, a negative mix weight); libFuzzer reads this section after every
// input as it reads its own counters. The replay build has no use for them.
#if ZELKALAC_GEN_LIBAVCODEC
__attribute__((section("__libfuzzer_extra_counters")))
uint8_t gFeatureCounters[kGenFeatureCount * kGenFeatureCount + 32];

void CountFeatures(const GenFrame& frame) {
    for (uint32_t i = 0; i < kGenFeatureCount; ++i) {
        if ((frame.features >> i & 1) == 0) continue;
        for (uint32_t j = i; j < kGenFeatureCount; ++j)
            if (frame.features >> j & 1) ++gFeatureCounters[i * kGenFeatureCount + j];
    }
    for (uint32_t c = 0; c < 32; ++c)
        if (frame.coefCounts >> c & 1) ++gFeatureCounters[kGenFeatureCount * kGenFeatureCount + c];
}
#else
void CountFeatures(const GenFrame&) {}
#endif

// What an input costs is its samples: the generator, the decoder (twice
// through the plug-in) and libavcodec each run over every one. The frames
// beyond kSamplesPerInput are dropped (the first always stays), and a frame
// longer than kSamplesPerLongFrame keeps fewer channels, so the longest
// frames (65536 sample frames, where a zero run of 65535 fits) still come,
// as one channel, and an input takes about a millisecond.
constexpr uint32_t kSamplesPerInput = 1u << 13;
constexpr uint32_t kSamplesPerLongFrame = 1u << 16;

void BoundSamples(GenConfig& config, uint32_t& frameCount) {
    const uint32_t spf = config.samplesPerFrame;
    if (uint64_t(spf) * config.channelCount > kSamplesPerLongFrame)
        config.channelCount = uint8_t(std::max<uint32_t>(1, kSamplesPerLongFrame / spf));
    const uint64_t perFrame = uint64_t(spf) * config.channelCount;
    frameCount = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(frameCount, kSamplesPerInput / perFrame)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input{data, size};
    const uint8_t mode = TakeByte(input);
    const bool floatOutput = mode & 1, asStream = mode & 2;
    uint32_t frameCount = 1 + ((mode >> 2) & 3);
    GenOptions options;
    options.maxFrameLength = mode & 16 ? 65536 : 1200;
    // A packet of no sample frames has no place in a track's time table.
    options.allowEmpty = !asStream;
    GenChoices choices(input.data, input.size);
    GenConfig config = ChooseConfig(choices, options);
    BoundSamples(config, frameCount);
    std::vector<GenFrame> frames;
    for (uint32_t f = 0; f < frameCount; ++f) frames.push_back(GenerateFrame(choices, config, options));

    const std::vector<uint8_t> record = ConfigRecord(config);
    AlacDecoder* decoder = AlacDecoderCreate();
    if (decoder == nullptr) return 0;
    if (AlacDecoderInit(*decoder, record.data(), uint32_t(record.size())) != kAlacOk)
        FuzzFault("generated configuration refused");
    for (const GenFrame& frame : frames) {
        CountFeatures(frame);
        CheckFrame(*decoder, config, frame, floatOutput);
    }
    AlacDecoderDestroy(decoder);
    // Requests of whole sample frames, from one to a few frames' worth.
    const uint32_t frameBytes = uint32_t(config.channelCount) * (floatOutput ? 4 : 2);
    if (asStream) CheckStream(config, frames, floatOutput, frameBytes * (1 + (mode >> 5) * 331u));
#if ZELKALAC_GEN_LIBAVCODEC
    CheckWithLibavcodec(config, frames);
#endif
    return 0;
}
