// Decodes the benchmark files through the plug-in and through libavcodec,
// checks that both give the same PCM, and prints the decode times side by
// side as a Markdown table.
//
// usage: zelkalac_bench [--runs N] [--plugin PATH] [--dir DIR] [FILE...]
// FILE names are taken inside DIR unless they hold a '/'.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "LavDecoder.h"
#include "PcmCompare.h"
#include "PluginDecoder.h"
#include "Provenance.h"

namespace {

const char* const kDefaultFiles[] = {
    "music-16-44k.m4a",     "sndfile-16-44k.m4a", "music-24-96k.m4a", "upsampled-24-96k.m4a",
    "music-5.1-16-44k.m4a", "silence-16-44k.m4a", "noise-16-44k.m4a",
};

struct Options {
    int runs = 5;
    std::string plugin = ZELKALAC_PLUGIN_PATH;
    std::string dir = ZELKALAC_BENCH_FILE_DIR;
    std::vector<std::string> files;
};

// One table row. An empty mismatch means that no difference was found.
struct FileResult {
    std::string name;
    double audioSeconds = 0;
    uint64_t samples = 0;  // single-channel samples
    double oursSeconds = 0;
    double lavSeconds = 0;
    std::string mismatch;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--runs" && hasValue) {
            // atoi gives 0 for text that is no number. The floor of 1 ensures that at least one
            // run replaces the starting times in MeasureFile.
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--plugin" && hasValue) {
            options.plugin = argv[++i];
        } else if (arg == "--dir" && hasValue) {
            // An unknown option ends up in the next branch, and so does a known one that comes
            // last without its value.
            options.dir = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: %s [--runs N] [--plugin PATH] [--dir DIR] [FILE...]\n", argv[0]);
            return false;
        } else {
            options.files.push_back(arg);
        }
    }
    if (options.files.empty()) options.files.assign(std::begin(kDefaultFiles), std::end(kDefaultFiles));
    return true;
}

// Both decoders on one file: the PCM check first, then the best of the
// runs of each, the two alternating so that drift of the machine's speed
// touches both alike.
bool MeasureFile(const Options& options, const std::string& name, FileResult& result) {
    std::string path = name.find('/') == std::string::npos ? options.dir + "/" + name : name;
    // Without a '/' rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    result.name = name.substr(name.rfind('/') + 1);
    std::vector<uint8_t> file;
    LavTrack track;
    if (!ReadWholeFile(path, file) || !LavReadTrack(path, track)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<int16_t> ours;
    std::vector<std::vector<int16_t>> theirs;
    // A difference is only recorded here; the file is still timed, and PrintTable reports it below
    // the table.
    if (!PluginDecodePcm16(file, ours)) result.mismatch = "the plug-in made no stream";
    else if (!LavDecodePcm16(track, theirs)) result.mismatch = "libavcodec failed";
    else result.mismatch = ComparePcm(ours, theirs);

    // Starts above any real time, so the first run's result replaces it.
    result.oursSeconds = result.lavSeconds = 1e30;
    uint64_t frames = 0;
    for (int run = 0; run < options.runs; ++run) {
        uint64_t bytes = 0;
        result.oursSeconds = std::min(result.oursSeconds, PluginTimeDecode(file, &bytes));
        result.lavSeconds = std::min(result.lavSeconds, LavTimeDecode(track, &frames));
        // frames counts sample frames, so one second of 44.1 kHz stereo is 44100 frames, 88200
        // samples and 176400 bytes of 16-bit output.
        result.samples = frames * track.channelCount;
        // Checks the length of the timed pull too, since the PCM check used a separate decode. An
        // earlier finding is kept, as it says more about the cause.
        if (bytes != result.samples * sizeof(int16_t) && result.mismatch.empty()) {
            result.mismatch = "the plug-in delivered " + std::to_string(bytes / 2) + " samples, libavcodec " +
                              std::to_string(result.samples);
        }
    }
    // Uses frames, not samples: dividing samples by the rate would count the time once per
    // channel.
    result.audioSeconds = static_cast<double>(frames) / track.sampleRate;
    // The runs share the track's packets, so it is freed only after the last of them.
    LavFreeTrack(track);
    return true;
}

void PrintTable(const std::vector<FileResult>& results, const Options& options) {
    std::printf("Processor: %s.\nBuilt by %s.\n", ProcessorDescription().c_str(), BuildDescription().c_str());
    std::printf("Best of %d runs; plug-in pulled in %u-byte requests, 16-bit output;\n", options.runs,
                kPullBytes);
    std::printf("libavcodec %s, one thread.\n", LavVersion().c_str());
    std::printf("speed ratio = libavcodec time / our time, >1 means we are faster.\n\n");
    std::printf(
        "| file | audio s | ours s | libavcodec s | ours x real time | libavcodec x real time "
        "| speed ratio | ours ns/sample | libavcodec ns/sample |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const FileResult& r : results) {
        // At least 1, so that a file that decoded to nothing does not divide by zero in the
        // ns/sample columns.
        double samples = static_cast<double>(std::max<uint64_t>(r.samples, 1));
        // For 60 s of 44.1 kHz stereo, decoded in 0.02 s by the plug-in and 0.03 s by libavcodec,
        // the row shows 3000 and 2000 times real time, a ratio of 1.50, and 3.78 and 5.67 ns for
        // each of the 5,292,000 samples.
        std::printf("| %s | %.1f | %.4f | %.4f | %.0f | %.0f | %.2f | %.2f | %.2f |\n", r.name.c_str(),
                    r.audioSeconds, r.oursSeconds, r.lavSeconds, r.audioSeconds / r.oursSeconds,
                    r.audioSeconds / r.lavSeconds, r.lavSeconds / r.oursSeconds,
                    r.oursSeconds * 1e9 / samples, r.lavSeconds * 1e9 / samples);
    }
    // A second pass, because a message between the rows would break the Markdown table.
    for (const FileResult& r : results) {
        if (!r.mismatch.empty()) {
            std::printf("\n!!! PCM MISMATCH in %s: %s\n", r.name.c_str(), r.mismatch.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // The options come first, since --plugin may change which library is loaded. Exit code 2 means
    // that nothing could be started, 1 that a file could not be read.
    if (!ParseOptions(argc, argv, options) || !LoadPlugin(options.plugin)) return 2;
    std::vector<FileResult> results;
    for (const std::string& name : options.files) {
        FileResult result;
        // The table is printed after the loop, so one unreadable file ends the program without
        // figures for those already measured.
        if (!MeasureFile(options, name, result)) return 1;
        results.push_back(result);
    }
    PrintTable(results, options);
    return 0;
}
