// The three exported constructors: have the host open the source, build the
// stream on it, and close the source again when no stream results.
#include "zelkalac.h"

#include "host/PluginGlobals.h"
#include "stream/StreamCreate.h"

namespace {

// Open operations take the constructor's parameters, then this word.
constexpr uint32_t kOpenTrailer = 1;

// Without a service table error 43 has nowhere to go; nothing is called.
bool RefuseWhenNotStarted() {
    if (!startupFailed) return false;
    if (hostServices != nullptr) hostServices->HostSetError(kHostErrorNotStarted);
    return true;
}

// The code StreamCreateFromFile left describes a failure; none is added.
StreamHandle CreateOrClose(HostFile file, uint32_t flags) {
    if (file == 0) return 0;
    const StreamHandle handle = StreamCreateFromFile(file, flags);
    if (handle == 0) hostServices->HostCloseFile(file);
    return handle;
}

}  // namespace

extern "C" {

uint32_t ZELK_ALAC_StreamCreateFile(uint32_t mem, const void* file, uint64_t offset, uint64_t length,
                                    uint32_t flags) {
    if (RefuseWhenNotStarted()) return 0;
    return CreateOrClose(hostServices->HostOpenFile(mem, file, offset, length, flags, kOpenTrailer), flags);
}

uint32_t ZELK_ALAC_StreamCreateURL(const void* url, uint32_t offset, uint32_t flags, uint32_t value4,
                                   uint32_t value5) {
    if (RefuseWhenNotStarted()) return 0;
    return CreateOrClose(hostServices->HostOpenURL(url, offset, flags, value4, value5, kOpenTrailer), flags);
}

uint32_t ZELK_ALAC_StreamCreateFileUser(uint32_t system, uint32_t flags, const void* procs, uint32_t user) {
    if (RefuseWhenNotStarted()) return 0;
    if (system != 0) {
        hostServices->HostSetError(kHostErrorIllegalParam);
        return 0;
    }
    return CreateOrClose(hostServices->HostOpenUser(system, flags, procs, user, kOpenTrailer), flags);
}

}  // extern "C"
