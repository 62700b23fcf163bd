// The plug-in's description for the host and its entry, ZELKplugin.
#pragma once

#include <cstdint>

// Layouts fixed by the host: 32-bit words on the ARM target; on a 64-bit
// build the pointer fields are pointer-sized.
struct PluginFormat {
    uint32_t formatCode;
    const char* name;
    const char* extensions;  // file-name filter
};

struct PluginInfo {
    uint32_t version;  // one byte per component, major first
    uint32_t formatCount;
    const PluginFormat* formats;
};

extern const PluginInfo kPluginInfo;

// Face 0: the address of kPluginInfo; face 1: the address of
// StreamCreateFromFile; any other face, and every face after a failed
// start-up: 0.
extern "C" __attribute__((visibility("default"))) uintptr_t ZELKplugin(uint32_t face);
