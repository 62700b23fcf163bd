// Micro-benchmarks of the decoder's inner loops on real encoder output.
// Rates are per sample (one value of one channel): items_per_second, and
// the per_sample counter (time per sample).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PacketCorpus.h"
#include "Provenance.h"
#include "alac/FrameDecoder.h"
#include "alac/Kernels.h"
#include "alac/Predictor.h"
#include "alac/SampleOutput.h"

namespace {

// Packets per corpus: about 20 seconds of 44.1 kHz audio in 4096-frame packets.
constexpr uint32_t kCorpusPackets = 220;

// Loads a file the first time a benchmark asks for it and keeps it until the program ends. Google
// Benchmark may call one benchmark function several times while it settles the iteration count,
// and those calls then share one corpus. A failed load is kept as well, with its error text.
const PacketCorpus& Corpus(const std::string& name) {
    static std::map<std::string, std::unique_ptr<PacketCorpus>> corpora;
    auto& slot = corpora[name];
    if (!slot) {
        slot = std::make_unique<PacketCorpus>();
        LoadCorpus(BenchFile(name), kCorpusPackets, *slot);
    }
    return *slot;
}

// Marks the benchmark as skipped, with the reason, when its corpus cannot serve. The caller must
// return on false, before its timing loop. BM_DecodeFrame passes needsPairs as false because it
// works on whole packets, not on extracted pairs.
bool Usable(benchmark::State& state, const PacketCorpus& corpus, bool needsPairs = true) {
    if (!corpus.error.empty()) {
        state.SkipWithError(corpus.error.c_str());
        return false;
    }
    if (needsPairs && corpus.pairs.empty()) {
        state.SkipWithError("no compressed channel pairs in the file");
        return false;
    }
    return true;
}

// To be called after the timing loop, when the iteration count is final; the argument is the work
// of one iteration.
void CountSamples(benchmark::State& state, uint64_t samplesPerIteration) {
    auto samples = static_cast<int64_t>(samplesPerIteration) * state.iterations();
    state.SetItemsProcessed(samples);
    // A rate would be samples per second; inverting it gives seconds per sample. A million samples
    // in 2 ms show as 2 ns.
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Both channels of every compressed pair, from their first residual code,
// through the kernels chosen for this processor or those of one level.
void BM_DecodeResiduals(benchmark::State& state, const char* file, const AlacKernels& kernels = Kernels()) {
    const PacketCorpus& corpus = Corpus(file);
    if (!Usable(state, corpus)) return;
    // Room for one channel of a full frame, overwritten by each channel in turn and allocated
    // outside the timed loop.
    std::vector<int32_t> out(corpus.decoder.config.samplesPerFrame);
    for (auto _ : state) {
        for (const CorpusPair& pair : corpus.pairs) {
            for (const CorpusChannel& channel : pair.channels) {
                // A fresh copy each time, because decoding moves the reader forward. Every
                // iteration thus starts again at the channel's first residual code.
                BitReader reader = channel.residualStart;
                int32_t status = DecodeResiduals(channel.params, reader, out.data(), pair.count,
                                                 channel.chanBits, kernels);
                // Keeps the compiler from dropping the result as unused; the ClobberMemory call
                // below does the like for the samples written to memory.
                benchmark::DoNotOptimize(status);
            }
        }
        benchmark::ClobberMemory();
    }
    // Twice the pair samples, because both channels of each pair were decoded.
    CountSamples(state, 2 * corpus.pairSamples);
}

// Every channel of a file coded with one fixed predictor order, with its
// own coefficients (forcedCount -1), or the same residuals run through the
// running sum (31) or the copy (0).
void BM_UnpredictBlock(benchmark::State& state, const char* file, int32_t forcedCount) {
    const PacketCorpus& corpus = Corpus(file);
    if (!Usable(state, corpus)) return;
    std::vector<int32_t> out(corpus.decoder.config.samplesPerFrame);
    for (auto _ : state) {
        for (const CorpusPair& pair : corpus.pairs) {
            for (const CorpusChannel& channel : pair.channels) {
                int16_t coefs[32];
                // The predictor adapts its coefficients as it runs, so it gets a copy and each
                // iteration starts from the same values. Copying these 64 bytes is part of the
                // measured time.
                std::memcpy(coefs, channel.coefs, sizeof coefs);
                // Any count from 0 up replaces the channel's own, so 0 and 31 run other predictor
                // paths over residuals made for a different order. The output is then not the
                // original audio, but the amount of work is right for timing.
                int32_t coefCount = forcedCount >= 0 ? forcedCount : channel.coefCount;
                UnpredictBlock(channel.residuals.data(), out.data(), static_cast<int32_t>(pair.count), coefs,
                               coefCount, channel.chanBits, channel.quantShift);
            }
        }
        benchmark::ClobberMemory();
    }
    CountSamples(state, 2 * corpus.pairSamples);
}

// Both channels of every pair through the side-by-side predictor, each with
// its own coefficients.
void BM_UnpredictBlockPair(benchmark::State& state, const char* file,
                           const AlacKernels& kernels = Kernels()) {
    const PacketCorpus& corpus = Corpus(file);
    if (!Usable(state, corpus)) return;
    std::vector<int32_t> out[2];
    for (std::vector<int32_t>& channel : out) channel.resize(corpus.decoder.config.samplesPerFrame);
    for (auto _ : state) {
        for (const CorpusPair& pair : corpus.pairs) {
            int16_t coefs[2][32];
            PredictorBlock blocks[2];
            for (int c = 0; c < 2; ++c) {
                const CorpusChannel& channel = pair.channels[c];
                std::memcpy(coefs[c], channel.coefs, sizeof coefs[c]);
                // Holds pointers to the corpus residuals, this channel's output and its
                // coefficient copy. The two channels need separate outputs and copies, since both
                // are predicted in the same call.
                blocks[c] = PredictorBlock{channel.residuals.data(), out[c].data(),    coefs[c],
                                           channel.coefCount,        channel.chanBits, channel.quantShift};
            }
            UnpredictBlockPair(blocks[0], blocks[1], static_cast<int32_t>(pair.count), kernels);
        }
        benchmark::ClobberMemory();
    }
    CountSamples(state, 2 * corpus.pairSamples);
}

// Times only the last step, from a pair's two predicted channels to interleaved output. The
// channels come ready from the corpus together with their mixing values, so no entropy decoding or
// prediction is included.
void BM_WriteChannelPair(benchmark::State& state, const char* file, bool floatOutput) {
    const PacketCorpus& corpus = Corpus(file);
    if (!Usable(state, corpus)) return;
    const AlacConfig& config = corpus.decoder.config;
    std::vector<float> output(2 * config.samplesPerFrame);  // room for either format
    for (auto _ : state) {
        for (const CorpusPair& pair : corpus.pairs) {
            WriteChannelPair(output.data(), floatOutput, 0, 2, pair.count, config.bitDepth, pair.u.data(),
                             pair.v.data(), pair.mixShift, pair.mixWeight, nullptr, 0);
        }
        benchmark::ClobberMemory();
    }
    CountSamples(state, 2 * corpus.pairSamples);
}

// Whole frames: header, residuals, predictor and output, 16-bit.
void BM_DecodeFrame(benchmark::State& state, const char* file) {
    // DecodeFrame needs a decoder it can change, as it works in the decoder's own buffers. The
    // cast is valid because Corpus creates the object as non-const.
    PacketCorpus& corpus = const_cast<PacketCorpus&>(Corpus(file));
    if (!Usable(state, corpus, false)) return;
    const AlacConfig& config = corpus.decoder.config;
    std::vector<int16_t> output(static_cast<size_t>(config.samplesPerFrame) * config.channelCount);
    uint64_t samples = 0;
    for (auto _ : state) {
        // Reset in each iteration, so that it ends up as the count for one pass; CountSamples
        // multiplies by the number of iterations.
        samples = 0;
        for (const std::vector<uint8_t>& packet : corpus.packets) {
            // The reader is given the packet's real length, without the padding appended to it.
            BitReader reader =
                MakeBitReader(packet.data(), static_cast<uint32_t>(packet.size() - kPacketPadding));
            uint32_t frames = 0;
            // A packet that fails adds no samples, though its time is still measured.
            if (DecodeFrame(corpus.decoder, reader, output.data(), false, &frames) == kAlacOk) {
                samples += static_cast<uint64_t>(frames) * config.channelCount;
            }
        }
        benchmark::ClobberMemory();
    }
    CountSamples(state, samples);
}

}  // namespace

BENCHMARK_CAPTURE(BM_DecodeResiduals, music_16_44k, "music-16-44k.m4a");
BENCHMARK_CAPTURE(BM_DecodeResiduals, sndfile_16_44k, "sndfile-16-44k.m4a");
BENCHMARK_CAPTURE(BM_DecodeResiduals, noise_16_44k, "noise-16-44k.m4a");

// -1 keeps each channel's own coefficient count. The last two lines of this group use the order-8
// file's residuals with the count forced to 31 and 0.
BENCHMARK_CAPTURE(BM_UnpredictBlock, music_16_44k, "music-16-44k.m4a", -1);
BENCHMARK_CAPTURE(BM_UnpredictBlock, sndfile_16_44k, "sndfile-16-44k.m4a", -1);
BENCHMARK_CAPTURE(BM_UnpredictBlock, coefs_2, "order-2.m4a", -1);
BENCHMARK_CAPTURE(BM_UnpredictBlock, coefs_4, "order-4.m4a", -1);
BENCHMARK_CAPTURE(BM_UnpredictBlock, coefs_8, "order-8.m4a", -1);
BENCHMARK_CAPTURE(BM_UnpredictBlock, coefs_16, "order-16.m4a", -1);
BENCHMARK_CAPTURE(BM_UnpredictBlock, coefs_30, "order-30.m4a", -1);
BENCHMARK_CAPTURE(BM_UnpredictBlock, running_sum_31, "order-8.m4a", 31);
BENCHMARK_CAPTURE(BM_UnpredictBlock, copy_0, "order-8.m4a", 0);

BENCHMARK_CAPTURE(BM_UnpredictBlockPair, music_16_44k, "music-16-44k.m4a");
BENCHMARK_CAPTURE(BM_UnpredictBlockPair, sndfile_16_44k, "sndfile-16-44k.m4a");
BENCHMARK_CAPTURE(BM_UnpredictBlockPair, coefs_4, "order-4.m4a");
BENCHMARK_CAPTURE(BM_UnpredictBlockPair, coefs_8, "order-8.m4a");

BENCHMARK_CAPTURE(BM_WriteChannelPair, mixed_16bit, "music-16-44k.m4a", false);
BENCHMARK_CAPTURE(BM_WriteChannelPair, mixed_float, "music-16-44k.m4a", true);

BENCHMARK_CAPTURE(BM_DecodeFrame, music_16_44k, "music-16-44k.m4a");
BENCHMARK_CAPTURE(BM_DecodeFrame, sndfile_16_44k, "sndfile-16-44k.m4a");
BENCHMARK_CAPTURE(BM_DecodeFrame, music_24_96k, "music-24-96k.m4a");

namespace {

// The residual codes and the pair predictor again through each kernel level
// this processor has, lowest first, in this process: BM_...AtLevel/FILE/LEVEL.
void RegisterLevelBenchmarks() {
    const KernelLevelList built = BuiltKernelLevels();
    for (int32_t i = 0; i < built.count; ++i) {
        const KernelLevel level = built.levels[i];
        // Levels may be built in that this processor cannot run; they are left out, as is any
        // level whose table cannot be built.
        if (level > HighestKernelLevel()) continue;
        AlacKernels kernels{};
        if (!BuildKernelTable(level, &kernels)) continue;
        for (const char* file : {"music-16-44k.m4a", "sndfile-16-44k.m4a"}) {
            const std::string suffix = std::string("/") + file + "/" + KernelLevelName(level);
            benchmark::RegisterBenchmark(
                ("BM_DecodeResidualsAtLevel" + suffix).c_str(),
                [file, kernels](benchmark::State& state) { BM_DecodeResiduals(state, file, kernels); });
            benchmark::RegisterBenchmark(
                ("BM_UnpredictBlockPairAtLevel" + suffix).c_str(),
                [file, kernels](benchmark::State& state) { BM_UnpredictBlockPair(state, file, kernels); });
        }
    }
}

}  // namespace

// Google Benchmark's own context lacks the processor's name and the build;
// they head the output as for the other benchmarks.
int main(int argc, char** argv) {
    // Set before the benchmarks run, because the context is printed ahead of the results.
    benchmark::AddCustomContext("processor", ProcessorDescription());
    benchmark::AddCustomContext("build", BuildDescription());
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows, so anything left is a mistake and ends the
    // program with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Must come before the run, or the per-level benchmarks would be neither listed nor matched by
    // a filter. The captured ones above register themselves during static initialization.
    RegisterLevelBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
