// The built plug-in, loaded into the stand-in host the way a player loads it.
#pragma once

#include <cstdint>

#include "zelk/zelk.h"

struct PluginUnderTest {
    uint32_t plugin = 0;
    uintptr_t (*entry)(uint32_t face) = nullptr;
    StreamHandle (*createFromFile)(HostFile file, uint32_t flags) = nullptr;  // face 1
    uint32_t (*createFile)(uint32_t, const void*, uint64_t, uint64_t, uint32_t) = nullptr;
    uint32_t (*createUrl)(const void*, uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    uint32_t (*createFileUser)(uint32_t, uint32_t, const void*, uint32_t) = nullptr;
};

// Loaded once per process through ZELK_PluginLoad(ZELKALAC_PLUGIN_PATH);
// the functions are null when loading failed.
const PluginUnderTest& LoadedPlugin();
// The exports of a library handle (for fresh copies of the plug-in).
PluginUnderTest ResolveExports(void* library);

// The stand-in host's service table, for closing files and the like.
const HostServices& Host();
