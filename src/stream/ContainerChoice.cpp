/*
 * Four bytes decide the container, and the rewind lets the chosen walk start from the beginning.
 */
#include "stream/ContainerChoice.h"

#include "caf/CafWalk.h"
#include "host/PluginGlobals.h"

namespace {

constexpr uint32_t kTypeBytes = 4;

}  // namespace

Container ChooseContainer(HostFile file) {
    uint8_t first[kTypeBytes] = {};
    const uint32_t got = hostServices->HostReadFile(file, first, kTypeBytes);
    // A file shorter than four bytes counts as not CAF.
    const bool caf = got == kTypeBytes && IsCafHeader(first, kTypeBytes);
    hostServices->HostSeekFile(file, 0);
    return caf ? Container::kCaf : Container::kMp4;
}
