// The built plug-in, loaded into the stand-in host the way a player loads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zelk/zelk.h"

struct PluginUnderTest {
    uint32_t plugin = 0;
    uintptr_t (*entry)(uint32_t face) = nullptr;
    StreamHandle (*createFromFile)(HostFile file, uint32_t flags) = nullptr;  // face 1
    uint32_t (*createFile)(uint32_t, const void*, uint64_t, uint64_t, uint32_t) = nullptr;
    uint32_t (*createUrl)(const void*, uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    uint32_t (*createFileUser)(uint32_t, uint32_t, const void*, uint32_t) = nullptr;
    // Empty when every function above was found; else why not, as
    // LoadFailure words it.
    std::string failure;
};

// Loaded once per process through ZELK_PluginLoad(ZELKALAC_PLUGIN_PATH);
// the functions are null when loading failed.
const PluginUnderTest& LoadedPlugin();
// Success when LoadedPlugin() has every function; else a failure that says
// why loading failed: ASSERT_TRUE(PluginLoaded()).
testing::AssertionResult PluginLoaded();
// The exports of a library handle (for fresh copies of the plug-in); a null
// handle gives null functions and the stand-in's reason in failure.
PluginUnderTest ResolveExports(void* library, const char* path);

// What a failed load of path leaves to say: the host's error code, the
// stand-in's reason (dlerror()'s text, or the copying step and its errno
// text) and what the file at path is at this moment. Call it right after
// the load, on the same thread.
std::string LoadFailure(const char* path, uint32_t hostError);

// The stand-in host's service table, for closing files and the like.
const HostServices& Host();
