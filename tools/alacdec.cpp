// alacdec: decodes the ALAC audio of an MP4/M4A, CAF or Matroska file through the zelkalac
// plug-in loaded into the stand-in host, to WAV or raw PCM.
#include <cmath>
#include <cstdio>
#include <string>

#include "DecodeLoop.h"
#include "HostErrorText.h"
#include "Options.h"
#include "OutputFile.h"
#include "PluginBinding.h"
#include "StreamFacts.h"
#include "WavWriter.h"
#include "zelkalac.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& subject, const std::string& what) {
    std::fprintf(stderr, "alacdec: %s: %s\n", subject.c_str(), what.c_str());
    return kExitFailure;
}

int FailWithHostError(const std::string& subject, const std::string& what) {
    return Fail(subject, what + DescribeHostError(ZELK_ErrorGetCode()));
}

std::string DefaultOutputPath(const std::string& input) {
    const size_t slash = input.find_last_of('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name + ".wav";
}

// Moves the stream to the packet holding the requested byte; reached is
// where the output starts then. On a still-arriving source a position that
// has not arrived yet is refused with the position error, so the source is
// let arrive further, as a player waits for a download, until the seek
// succeeds or the whole source is there.
bool SeekAsAsked(StreamHandle stream, const Options& options, const StreamFacts& facts,
                 const StreamSource& source, uint64_t* reached) {
    uint64_t target = options.seekByte;
    if (options.startGiven) {
        target = uint64_t(std::floor(options.startSeconds * facts.sampleRate)) * BytesPerSampleFrame(facts);
    }
    for (bool arrived = true;; arrived = RevealMore(source)) {
        *reached = ZELK_ChannelSetPosition(stream, target, 0);
        if (*reached != ~uint64_t{0}) break;
        // The failed seek's own error code is the one reported.
        if (ZELK_ErrorGetCode() != ZELKALAC_ERROR_POSITION || !arrived) return false;
    }
    std::fprintf(stderr, "alacdec: seek to byte %llu reached byte %llu\n",
                 static_cast<unsigned long long>(target), static_cast<unsigned long long>(*reached));
    return true;
}

struct Output {
    OutputFile file;
    WavWriter wav{};
    bool raw = false;
};

bool WritePcm(void* context, void* pcm, uint32_t bytes) {
    auto* output = static_cast<Output*>(context);
    if (output->raw) return std::fwrite(pcm, 1, bytes, output->file.file) == bytes;
    return WavWriteSamples(&output->wav, pcm, bytes);
}

// The bytes of output to come from start on, 0 when the length is unknown.
uint64_t ExpectedBytes(const StreamFacts& facts, uint64_t start) {
    return facts.lengthBytes == ~uint64_t{0} || facts.lengthBytes < start ? 0 : facts.lengthBytes - start;
}

int DecodeInto(const Options& options, StreamHandle stream, const StreamFacts& facts, StreamSource* source,
               uint64_t start) {
    Output output;
    const std::string path = options.output.empty() ? DefaultOutputPath(options.input) : options.output;
    output.raw = options.raw || path == "-";
    std::string error;
    if (!OutputOpen(&output.file, path, &error)) return Fail(path, error);
    const WavFormat format{facts.channels, facts.sampleRate, facts.bytesPerSample == 4};
    bool ok = output.raw || WavBegin(&output.wav, output.file.file, format, ExpectedBytes(facts, start));
    if (ok) ok = DecodeToEnd(stream, facts, source, PcmSink{WritePcm, &output}, &error);
    else error = "cannot write the output";
    if (ok && !output.raw && !WavFinish(&output.wav)) {
        ok = false;
        error =
            "cannot finish the WAV file (too large for WAV, or its sizes cannot be corrected in "
            "an output that cannot go back?)";
    }
    if (ok && !OutputCommit(&output.file, &error)) ok = false;
    if (!ok) {
        OutputDiscard(&output.file);
        return Fail(options.input, error);
    }
    return 0;
}

int Run(const Options& options) {
    PluginBinding binding;
    std::string error;
    if (!BindPlugin(options.plugin, &binding, &error)) {
        return FailWithHostError(options.plugin, error + ": ");
    }
    StreamSource source;
    const StreamHandle stream = OpenStream(binding, options, &source, &error);
    if (stream == 0) {
        if (!error.empty()) return Fail(options.input, error);
        return FailWithHostError(options.input, "");
    }
    const StreamFacts facts = QueryStreamFacts(stream, binding.plugin);
    int status = 0;
    uint64_t start = 0;
    if (options.info) {
        PrintStreamFacts(stdout, options.input.c_str(), facts);
    } else if ((options.seekByteGiven || options.startGiven) &&
               !SeekAsAsked(stream, options, facts, source, &start)) {
        status = FailWithHostError(options.input, "cannot seek there: ");
    } else {
        status = DecodeInto(options, stream, facts, &source, start);
    }
    ZELK_StreamFree(stream);
    CloseSource(&source);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.input = ZELKALAC_BUNDLED_SAMPLE;
    options.plugin = ZELKALAC_DEFAULT_PLUGIN;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "alacdec: %s\n", error.c_str());
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (options.help) {
        PrintUsage(stdout);
        return 0;
    }
    return Run(options);
}
