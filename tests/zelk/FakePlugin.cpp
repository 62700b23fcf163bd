// A minimal plug-in for the stand-in's own tests: it takes files that begin
// with "GOOD", refuses every other with error 41, and asks the host for its
// version at load as a real plug-in does.
#include <cstring>

#include "host/HostInterface.h"

namespace {

const HostServices* services = nullptr;

struct FakeInfo {
    uint32_t version;
    uint32_t formatCount;
    const void* formats;
};
const FakeInfo info = {0x01020304, 0, nullptr};

uint32_t FakeProc(StreamHandle, void*, uint32_t, void*) { return kStreamProcEnded; }
const StreamFunctions functions{};

StreamHandle FakeCreate(HostFile file, uint32_t flags) {
    char head[4] = {};
    if (services->HostReadFile(file, head, 4) != 4 || std::memcmp(head, "GOOD", 4) != 0) {
        services->HostSetError(kHostErrorFileFormat);
        return 0;
    }
    StreamHandle stream = services->HostCreateStream(44100, 1, flags, FakeProc, nullptr, &functions);
    if (stream) services->HostAttachFile(file, stream);
    return stream;
}

__attribute__((constructor)) void FakeStartup() {
    ZELK_GetVersion();
    services = static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uintptr_t ZELKplugin(uint32_t face) {
    if (face == 0) return reinterpret_cast<uintptr_t>(&info);
    if (face == 1 && services) return reinterpret_cast<uintptr_t>(&FakeCreate);
    return 0;
}
