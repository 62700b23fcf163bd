/*
 * Loads the plug-in through the host, finds its code in memory and plays its streams.
 * PluginStreamCreate resolves the creation function, and PluginCodeRange uses that address to pick
 * the right module. Both players pull data until the end flag or the call limit; on an empty call
 * PlayStream only records it, while PlayArriving lets more of the file arrive.
 */
#include "StreamHarness.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "zelk/zelk.h"

const HostServices& Host() {
    return *static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
}

StreamCreateFn PluginStreamCreate() {
    // The static runs the load on the first call only, so a null result is kept for later calls
    // too.
    static StreamCreateFn create = [] {
        uint32_t plugin = ZELK_PluginLoad(ZELKALAC_PLUGIN_PATH);
        void* library = ZELK_PluginHandle(plugin);
        auto entry = reinterpret_cast<uintptr_t (*)(uint32_t)>(
            library ? dlsym(library, "ZELKplugin") : nullptr);
        return entry ? reinterpret_cast<StreamCreateFn>(entry(1)) : nullptr;
    }();
    return create;
}

namespace {

int FindCodeRange(dl_phdr_info* info, size_t, void* data) {
    auto* range = static_cast<CodeRange*>(data);
    Dl_info owner{};
    if (dladdr(reinterpret_cast<void*>(PluginStreamCreate()), &owner) == 0) return 1;
    if (reinterpret_cast<uintptr_t>(owner.dli_fbase) != info->dlpi_addr) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        // p_vaddr counts from the load base: base 0x10000 with p_vaddr 0x1000 and p_memsz 0x500
        // gives 0x11000 to 0x11500.
        range->begin = info->dlpi_addr + segment.p_vaddr;
        range->end = range->begin + segment.p_memsz;
        return 1;
    }
    return 0;
}

}  // namespace

CodeRange PluginCodeRange() {
    CodeRange range{0, 0};
    if (PluginStreamCreate() != nullptr) dl_iterate_phdr(FindCodeRange, &range);
    return range;
}

PlayResult PlayStream(StreamHandle stream, uint32_t requestBytes, uint32_t maxCalls) {
    PlayResult result;
    std::vector<uint8_t> buffer(requestBytes);
    while (result.calls < maxCalls) {
        uint32_t answer = ZELK_ChannelGetData(stream, buffer.data(), requestBytes);
        ++result.calls;
        // One answer can carry both a byte count and the end flag, so the bytes are appended
        // before the flag is tested.
        uint32_t written = answer & ~kStreamProcEnded;
        if (written > requestBytes) written = requestBytes;
        result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + written);
        if (answer & kStreamProcEnded) {
            result.ended = true;
            break;
        }
        if (written == 0) result.idleCall = true;
    }
    return result;
}

PlayResult PlayArriving(StreamHandle stream, HostFile file, uint32_t requestBytes, uint64_t step,
                        uint32_t maxCalls) {
    PlayResult result;
    std::vector<uint8_t> buffer(requestBytes);
    while (result.calls < maxCalls) {
        uint32_t answer = ZELK_ChannelGetData(stream, buffer.data(), requestBytes);
        ++result.calls;
        uint32_t written = answer & ~kStreamProcEnded;
        if (written > requestBytes) written = requestBytes;
        result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + written);
        if (answer & kStreamProcEnded) {
            result.ended = true;
            break;
        }
        // Arrival advances only after an empty call, and maxCalls still bounds the loop if no data
        // ever comes.
        if (written == 0) ZELKTEST_Arrive(file, step);
    }
    return result;
}
