// Load-time check that the plug-in runs inside a 2.4 host with a service
// table. Runs once while the library loads, before any entry is callable.
#include <cstdio>

#include "host/PluginGlobals.h"

namespace {

constexpr uint32_t kRequiredVersionHigh = 0x0204;
constexpr char kWrongHostMessage[] = "ZELKALAC: Incorrect ZELK version (2.4 is required)\n";

__attribute__((constructor)) void PluginStartup() {
    const uint32_t version = ZELK_GetVersion();
    // Stored as it comes, null included, whatever the version says.
    hostServices = static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
    startupFailed = hostServices == nullptr || (version >> 16) != kRequiredVersionHigh;
    if (startupFailed) std::fputs(kWrongHostMessage, stderr);
}

}  // namespace
