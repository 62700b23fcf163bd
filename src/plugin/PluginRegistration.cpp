/*
 * Hands the host the plug-in's static description or its stream constructor, each as an integer
 * the caller casts back according to the face it asked for.
 */
#include "plugin/PluginRegistration.h"

#include "host/PluginGlobals.h"
#include "stream/StreamCreate.h"
#include "stream/StreamQueries.h"

namespace {

constexpr uint32_t kPluginVersion = 0x02040100;  // 2.4.1.0

constexpr PluginFormat kPluginFormat = {kFormatCodeAlac, "Apple Lossless Audio Codec", "*.m4a"};

}  // namespace

// The count must match what the pointer reaches, here one object.
const PluginInfo kPluginInfo = {kPluginVersion, 1, &kPluginFormat};

extern "C" uintptr_t ZELKplugin(uint32_t face) {
    if (startupFailed) return 0;
    switch (face) {
        case 0: return reinterpret_cast<uintptr_t>(&kPluginInfo);
        case 1: return reinterpret_cast<uintptr_t>(&StreamCreateFromFile);
        default: return 0;
    }
}
