/*
 * Collects the plug-in's entry points into one struct of function pointers, and serves user file
 * callbacks from registered byte vectors. LoadedPlugin loads the plug-in through the host once and
 * shares the result, while ResolveExports works on whatever library handle it is given. A source's
 * index in the table is the `user` value by which the callbacks find it.
 */
#include "e2e/PluginUnderTest.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace {

template <typename Function>
void Resolve(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
}

std::vector<MemorySource*>& MemorySources() {
    static std::vector<MemorySource*> sources;
    return sources;
}

MemorySource& SourceOf(uint32_t user) {
    return *MemorySources().at(user);
}

void MemoryClose(uint32_t user) {
    ++SourceOf(user).closes;
}

uint64_t MemoryLength(uint32_t user) {
    return SourceOf(user).bytes.size();
}

uint32_t MemoryRead(void* buffer, uint32_t length, uint32_t user) {
    MemorySource& source = SourceOf(user);
    const uint64_t left = source.bytes.size() - std::min<uint64_t>(source.position, source.bytes.size());
    // With 10 bytes, position 8 and length 4 this gives 2, and the next read gives 0.
    const uint32_t count = uint32_t(std::min<uint64_t>(length, left));
    std::memcpy(buffer, source.bytes.data() + source.position, count);
    source.position += count;
    return count;
}

uint32_t MemorySeek(uint64_t offset, uint32_t user) {
    MemorySource& source = SourceOf(user);
    // An offset equal to the size is accepted; the next read then returns 0.
    if (offset > source.bytes.size()) return 0;
    source.position = offset;
    return 1;
}

}  // namespace

const ZELK_FILEPROCS kMemoryProcs = {MemoryClose, MemoryLength, MemoryRead, MemorySeek};

uint32_t RegisterMemorySource(MemorySource* source) {
    MemorySources().push_back(source);
    return uint32_t(MemorySources().size() - 1);
}

PluginUnderTest ResolveExports(void* library) {
    PluginUnderTest plugin;
    // glibc's dlsym takes a null handle as the whole process, so lookups must not go on without a
    // library.
    if (library == nullptr) return plugin;
    Resolve(library, "ZELKplugin", &plugin.entry);
    Resolve(library, "ZELK_ALAC_StreamCreateFile", &plugin.createFile);
    Resolve(library, "ZELK_ALAC_StreamCreateURL", &plugin.createUrl);
    Resolve(library, "ZELK_ALAC_StreamCreateFileUser", &plugin.createFileUser);
    if (plugin.entry != nullptr) {
        // This function has no exported name: the entry point returns its address as an integer
        // for face 1, and 0 there leaves a null pointer.
        plugin.createFromFile = reinterpret_cast<StreamHandle (*)(HostFile, uint32_t)>(plugin.entry(1));
    }
    return plugin;
}

const PluginUnderTest& LoadedPlugin() {
    static const PluginUnderTest loaded = [] {
        const uint32_t number = ZELK_PluginLoad(ZELKALAC_PLUGIN_PATH);
        PluginUnderTest plugin = ResolveExports(number != 0 ? ZELK_PluginHandle(number) : nullptr);
        plugin.plugin = number;
        return plugin;
    }();
    return loaded;
}
