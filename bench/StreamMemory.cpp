// What one plug-in stream holds in memory, and a check that its decode loop
// obtains no memory once the first packets are decoded.
//
// usage: zelkalac_memory [--plugin PATH] [--dir DIR] [FILE...]
// For each file: the blocks held after construction and after playing,
// by the module that obtained them; the plug-in's allocation calls while
// the second half of the stream was pulled (none but read-buffer growth for
// a packet larger than any before); and what the plug-in still holds once
// the stream is freed (must be nothing).
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "AllocationCounter.h"
#include "LavDecoder.h"
#include "PluginDecoder.h"
#include "zelk/zelk.h"

namespace {

std::string pluginModule;  // file name of the plug-in's library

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

// The sizes of the blocks the plug-in holds, largest first.
void PrintPluginBlocks(const std::vector<uint32_t>& phases) {
    std::vector<size_t> sizes;
    for (uint32_t phase : phases) {
        for (const HeldBlock& block : HeldBlocks(phase)) {
            if (ModuleOf(block.caller) == pluginModule) sizes.push_back(block.bytes);
        }
    }
    std::sort(sizes.rbegin(), sizes.rend());
    std::printf("    the plug-in's blocks (bytes):");
    for (size_t bytes : sizes) std::printf(" %zu", bytes);
    std::printf("\n");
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


// Sizes of the file's packets in order, its frame length and the bytes of
// one 16-bit output sample frame.
bool ReadPacketSizes(const std::string& path, std::vector<uint32_t>& sizes, uint32_t& samplesPerFrame,
                     uint32_t& bytesPerSampleFrame) {
    LavTrack track;
    if (!LavReadTrack(path, track)) return false;
    for (const AVPacket* packet : track.packets) sizes.push_back(static_cast<uint32_t>(packet->size));
    // Every packet but the last holds a whole frame.
    samplesPerFrame = track.packets.empty() ? 0 : static_cast<uint32_t>(track.packets[0]->duration);
    bytesPerSampleFrame = track.channelCount * 2;
    LavFreeTrack(track);
    if (samplesPerFrame == 0 || bytesPerSampleFrame == 0) {
        std::fprintf(stderr, "%s: no frame length or channels\n", path.c_str());
        return false;
    }
    return true;
}

// The packets read by the time `frames` sample frames were delivered, less
// one: the procedure may have read one more into its staging buffer.
uint64_t FramesToPackets(uint64_t frames, uint32_t samplesPerFrame) {
    uint64_t read = (frames + samplesPerFrame - 1) / samplesPerFrame + 1;
    return read > 2 ? read - 2 : 0;
}

// Packets from `first` on that are larger than every packet before them.
uint64_t LargerPacketsFrom(const std::vector<uint32_t>& sizes, uint64_t first) {
    uint32_t largest = 0;
    uint64_t count = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] > largest) {
            largest = sizes[i];
            if (i >= first) ++count;
        }
    }
    return count;
}

bool MeasureFile(const std::string& path) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, file)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> buffer(kPullBytes);
    std::vector<uint32_t> packetSizes;
    uint32_t samplesPerFrame = 0, bytesPerSampleFrame = 0;
    if (!ReadPacketSizes(path, packetSizes, samplesPerFrame, bytesPerSampleFrame)) return false;
    std::printf("%s (%zu bytes), 16-bit output, %u-byte requests\n", path.c_str(), file.size(), kPullBytes);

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
    const uint64_t halfFrames = delivered / bytesPerSampleFrame;
    uint32_t secondHalf = BeginPhase();
    delivered = Pull(stream, buffer, delivered, ~uint64_t{0});
    uint64_t secondHalfCalls = EndPhase();

    std::printf("  first half of playing: %llu allocation calls, %llu by the plug-in\n",
                static_cast<unsigned long long>(firstHalfCalls),
                static_cast<unsigned long long>(ByModule({firstHalf}, false)[pluginModule].blocks));
    PrintHolding("held after playing", {construction, firstHalf, secondHalf});
    PrintPluginBlocks({construction, firstHalf, secondHalf});
    // The plug-in may obtain memory while playing only when a packet larger
    // than any before arrives (its read buffer grows); the stand-in host
    // allocates for its own call record, which is test bookkeeping.
    auto secondHalfByModule = ByModule({secondHalf}, false);
    uint64_t pluginCalls = secondHalfByModule[pluginModule].blocks;
    uint64_t firstSecondHalfPacket = delivered == 0 ? 0 : FramesToPackets(halfFrames, samplesPerFrame);
    uint64_t growths = LargerPacketsFrom(packetSizes, firstSecondHalfPacket);
    bool pluginQuiet = pluginCalls <= growths;
    std::printf(
        "  second half of playing: %llu allocation calls by the plug-in, %llu packets there "
        "larger than any before %s\n",
        static_cast<unsigned long long>(pluginCalls), static_cast<unsigned long long>(growths),
        pluginQuiet ? "(nothing per packet, as required)" : "!!! THE DECODE LOOP ALLOCATES");
    if (secondHalfCalls != 0) PrintHolding("obtained in the second half", {secondHalf}, false);
    if (delivered != length) {
        std::printf("  !!! delivered %llu bytes of a length of %llu\n",
                    static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(length));
    }

    ZELK_StreamFree(stream);
    auto left = ByModule({construction, firstHalf, secondHalf});
    Holding pluginLeft = left[pluginModule];
    left.erase(pluginModule);
    std::printf("  after freeing the stream: %s\n",
                pluginLeft.blocks == 0 ? "the plug-in holds nothing" : "!!! THE PLUG-IN STILL HOLDS MEMORY");
    for (const auto& [module, holding] : left) {
        std::printf("    (%s keeps %llu blocks, %llu bytes of its own bookkeeping)\n", module.c_str(),
                    static_cast<unsigned long long>(holding.blocks),
                    static_cast<unsigned long long>(holding.bytes));
    }
    return pluginQuiet && pluginLeft.blocks == 0;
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
