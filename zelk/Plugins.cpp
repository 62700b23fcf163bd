// Loaded plug-ins and the application's stream constructors that go through
// them. A plug-in is a library exporting
//     uintptr_t ZELKplugin(uint32_t face)
// whose face 0 is its information record and face 1 its
//     StreamHandle StreamCreateFromFile(HostFile file, uint32_t flags).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "zelk/StandinState.h"

namespace zelkstandin {
namespace {

using PluginEntry = uintptr_t(uint32_t face);
using CreateFromFile = StreamHandle(HostFile file, uint32_t flags);

struct LoadedPlugin {
    void* library = nullptr;
    const void* info = nullptr;
    CreateFromFile* createFromFile = nullptr;
};

std::vector<LoadedPlugin>& Plugins() {
    static std::vector<LoadedPlugin> plugins;
    return plugins;
}

// Loading takes it alone; offering a file and looking a plug-in up share it.
std::shared_mutex& PluginsLock() {
    static std::shared_mutex lock;
    return lock;
}

// Why the calling thread's last load failed, for a test or tool to print:
// dlerror() is read at once, before any other dl call can replace it.
thread_local std::string loadFailure;

void NoteLoadFailure(const std::string& what) { loadFailure = what; }

void NoteSystemFailure(const char* step, const char* path) {
    NoteLoadFailure(std::string(step) + " " + path + ": " + std::generic_category().message(errno));
}

void NoteDlopenFailure(const char* path) {
    const char* reason = dlerror();  // NOLINT(concurrency-mt-unsafe): glibc keeps its text per thread
    NoteLoadFailure(std::string("dlopen ") + path + ": " + (reason ? reason : "(no dlerror text)"));
}

uint32_t NumberOf(void* library) {
    std::vector<LoadedPlugin>& plugins = Plugins();
    for (size_t i = 0; i < plugins.size(); ++i)
        if (plugins[i].library == library) return static_cast<uint32_t>(i + 1);
    return 0;
}

uint32_t Register(void* library) {
    if (library == nullptr) {
        SetLastError(kHostErrorOpen);
        return 0;
    }
    std::unique_lock<std::shared_mutex> held(PluginsLock());
    if (uint32_t known = NumberOf(library)) {
        dlclose(library);  // drops the reference this dlopen added
        loadFailure.clear();
        SetLastError(kHostOk);
        return known;
    }
    auto* entry = reinterpret_cast<PluginEntry*>(dlsym(library, "ZELKplugin"));
    uintptr_t create = entry ? entry(1) : 0;
    if (create == 0) {
        NoteLoadFailure(entry ? "ZELKplugin(1) gave 0 (its start-up refused this host)"
                              : "the library exports no ZELKplugin");
        SetLastError(kHostErrorFileFormat);
        return 0;
    }
    LoadedPlugin plugin;
    plugin.library = library;
    // Faces are addresses passed as uintptr_t by the host interface.
    plugin.info = reinterpret_cast<const void*>(entry(0));              // NOLINT(performance-no-int-to-ptr)
    plugin.createFromFile = reinterpret_cast<CreateFromFile*>(create);  // NOLINT(performance-no-int-to-ptr)
    Plugins().push_back(plugin);
    loadFailure.clear();
    SetLastError(kHostOk);
    return static_cast<uint32_t>(Plugins().size());
}

// Copies the library to a new temporary file so that dlopen loads a fresh
// instance and runs its start-up again. The copy is unlinked once loaded.
void* OpenFreshCopy(const char* path) {
    if (path == nullptr) {
        NoteLoadFailure("no path");
        return nullptr;
    }
    FILE* source = std::fopen(path, "rb");
    if (!source) {
        NoteSystemFailure("cannot read", path);
        return nullptr;
    }
    char name[] = "/tmp/zelk-plugin-XXXXXX";
    int descriptor = mkstemp(name);
    void* library = nullptr;
    if (descriptor < 0) {
        NoteSystemFailure("cannot make a copy like", name);
    } else {
        char block[65536];
        size_t got = 0;
        bool written = true;
        while (written && (got = std::fread(block, 1, sizeof block, source)) > 0)
            written = write(descriptor, block, got) == static_cast<ssize_t>(got);
        if (!written) NoteSystemFailure("cannot write", name);
        else if (std::ferror(source)) NoteSystemFailure("cannot read", path);
        close(descriptor);
        if (written && !std::ferror(source)) {
            library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) NoteDlopenFailure(name);
        }
        unlink(name);
    }
    std::fclose(source);
    if (library != nullptr) loadFailure.clear();
    return library;
}

}  // namespace

StreamHandle OfferToPlugins(HostFile file, uint32_t flags) {
    if (file == 0) return 0;
    SetLastError(kHostErrorFileFormat);
    {
        std::shared_lock<std::shared_mutex> held(PluginsLock());
        for (const LoadedPlugin& plugin : Plugins()) {
            if (StreamHandle handle = plugin.createFromFile(file, flags)) return handle;
        }
    }
    uint32_t code = ZELK_ErrorGetCode();
    CloseFile(file);
    SetLastError(code);
    return 0;
}

}  // namespace zelkstandin

using namespace zelkstandin;

extern "C" {

uint32_t ZELK_PluginLoad(const char* path) {
    if (path == nullptr) {
        NoteLoadFailure("no path");
        SetLastError(kHostErrorIllegalParam);
        return 0;
    }
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) NoteDlopenFailure(path);
    return Register(library);
}

uint32_t ZELKTEST_PluginLoadFresh(const char* path) { return Register(OpenFreshCopy(path)); }

void* ZELKTEST_DlopenFresh(const char* path) { return OpenFreshCopy(path); }

const char* ZELKTEST_PluginLoadFailure() { return loadFailure.c_str(); }

void* ZELK_PluginHandle(uint32_t plugin) {
    std::shared_lock<std::shared_mutex> held(PluginsLock());
    if (plugin == 0 || plugin > Plugins().size()) return nullptr;
    return Plugins()[plugin - 1].library;
}

const void* ZELK_PluginGetInfo(uint32_t plugin) {
    std::shared_lock<std::shared_mutex> held(PluginsLock());
    if (plugin == 0 || plugin > Plugins().size()) return nullptr;
    return Plugins()[plugin - 1].info;
}

StreamHandle ZELK_StreamCreateFile(uint32_t mem, const void* file, uint64_t offset, uint64_t length,
                                   uint32_t flags) {
    return OfferToPlugins(OpenSource(mem, file, offset, length), flags);
}

StreamHandle ZELK_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags) {
    return OfferToPlugins(OpenURLSource(url, offset), flags);
}

StreamHandle ZELK_StreamCreateFileUser(uint32_t system, uint32_t flags, const ZELK_FILEPROCS* procs,
                                       uint32_t user) {
    return OfferToPlugins(OpenUserSource(system, procs, user), flags);
}

void ZELKTEST_Reset() {
    FreeAllStreams();
    CloseAllFiles();
    ZELKTEST_SetFault(ZELKTEST_FAULT_NONE, 0);
    ResetVersionAndServices();
    ClearCallRecord();
    SetLastError(kHostOk);
}

}  // extern "C"
