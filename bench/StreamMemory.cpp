// What one plug-in stream holds in memory, and a check that its decode loop
// obtains no memory once the first packets are decoded.
//
// usage: zelkalac_memory [--plugin PATH] [--dir DIR] [FILE...]
// For each file: the blocks held after construction and after playing,
// by the module that obtained them; the allocation calls made while the
// second half of the stream was pulled (must be 0); and what is left once
// the stream is freed (must be nothing).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "PluginDecoder.h"
#include "zelk/zelk.h"

namespace {

struct Holding {
    uint64_t blocks = 0;
    uint64_t bytes = 0;
};

std::map<std::string, Holding> ByModule(const std::vector<uint32_t>& phases, bool heldOnly = true) {
    std::map<std::string, Holding> modules;
    for (uint32_t phase : phases) {
        for (const HeldBlock& block : heldOnly ? HeldBlocks(phase) : ObtainedBlocks(phase)) {
            Holding& holding = modules[ModuleOf(block.caller)];
            ++holding.blocks;
            holding.bytes += block.bytes;
        }
    }
    return modules;
}

void PrintHolding(const char* when, const std::vector<uint32_t>& phases, bool heldOnly = true) {
    std::printf("  %s:\n", when);
    for (const auto& [module, holding] : ByModule(phases, heldOnly)) {
        std::printf("    %-22s %6llu blocks %10llu bytes\n", module.c_str(),
                    static_cast<unsigned long long>(holding.blocks),
                    static_cast<unsigned long long>(holding.bytes));
    }
}

// Pulls until at least `upTo` bytes have come or the stream ends.
uint64_t Pull(StreamHandle stream, std::vector<uint8_t>& buffer, uint64_t delivered, uint64_t upTo) {
    while (delivered < upTo) {
        uint32_t result = ZELK_ChannelGetData(stream, buffer.data(), kPullBytes);
        uint32_t bytes = result & ~kStreamProcEnded;
        delivered += bytes;
        if ((result & kStreamProcEnded) != 0 || bytes == 0) break;
    }
    return delivered;
}

std::string pluginModule;

bool MeasureFile(const std::string& path) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, file)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> buffer(kPullBytes);
    std::printf("%s (%zu bytes), 16-bit output, %u-byte requests\n", path.c_str(), file.size(),
                kPullBytes);

    uint32_t construction = BeginPhase();
    StreamHandle stream = ZELK_StreamCreateFile(1, file.data(), 0, file.size(), 0);
    uint64_t constructionCalls = EndPhase();
    if (stream == 0) {
        std::fprintf(stderr, "no stream: host error %u\n", ZELK_ErrorGetCode());
        return false;
    }
    uint64_t length = ZELK_ChannelGetLength(stream, 0);
    std::printf("  construction: %llu allocation calls\n",
                static_cast<unsigned long long>(constructionCalls));
    PrintHolding("held after construction", {construction});

    uint32_t firstHalf = BeginPhase();
    uint64_t delivered = Pull(stream, buffer, 0, length / 2);
    uint64_t firstHalfCalls = EndPhase();
    uint32_t secondHalf = BeginPhase();
    delivered = Pull(stream, buffer, delivered, ~uint64_t{0});
    uint64_t secondHalfCalls = EndPhase();

    std::printf("  first half of playing: %llu allocation calls\n",
                static_cast<unsigned long long>(firstHalfCalls));
    PrintHolding("held after playing", {construction, firstHalf, secondHalf});
    // The stand-in host may allocate for its own call record; what the
    // plug-in must not do is allocate per packet.
    auto secondHalfByModule = ByModule({secondHalf}, false);
    uint64_t pluginCalls = secondHalfByModule[pluginModule].blocks;
    std::printf("  second half of playing: %llu allocation calls in all, %llu by the plug-in %s\n",
                static_cast<unsigned long long>(secondHalfCalls),
                static_cast<unsigned long long>(pluginCalls),
                pluginCalls == 0 ? "(none, as required)" : "!!! THE DECODE LOOP ALLOCATES");
    if (secondHalfCalls != 0) PrintHolding("obtained in the second half", {secondHalf}, false);
    if (delivered != length) {
        std::printf("  !!! delivered %llu bytes of a length of %llu\n",
                    static_cast<unsigned long long>(delivered),
                    static_cast<unsigned long long>(length));
    }

    ZELK_StreamFree(stream);
    auto left = ByModule({construction, firstHalf, secondHalf});
    std::printf("  after freeing the stream: %s\n", left.empty() ? "nothing held" : "!!! STILL HELD:");
    if (!left.empty()) PrintHolding("held after freeing", {construction, firstHalf, secondHalf});
    return pluginCalls == 0 && left.empty();
}

}  // namespace

int main(int argc, char** argv) {
    std::string plugin = ZELKALAC_PLUGIN_PATH;
    std::string dir = ZELKALAC_BENCH_FILE_DIR;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--plugin" && i + 1 < argc) plugin = argv[++i];
        else if (arg == "--dir" && i + 1 < argc) dir = argv[++i];
        else files.push_back(arg);
    }
    if (files.empty()) files = {"music-16-44k.m4a", "music-24-96k.m4a", "music-5.1-16-44k.m4a"};
    if (!LoadPlugin(plugin)) return 2;
    pluginModule = plugin.substr(plugin.rfind('/') + 1);
    bool allGood = true;
    for (const std::string& name : files) {
        allGood = MeasureFile(name.find('/') == std::string::npos ? dir + "/" + name : name) && allGood;
    }
    return allGood ? 0 : 1;
}
