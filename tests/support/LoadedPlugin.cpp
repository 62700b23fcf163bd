/*
 * Loads the built plug-in through the host, looks up its exports by name and keeps the reason for
 * any failure as text. LoadedPlugin holds the one shared result, and PluginLoaded turns it into an
 * assertion for tests.
 */
#include "support/LoadedPlugin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// The function's type comes from the pointer being filled, as dlsym gives a bare address. Names
// not found are gathered, so one message lists them all.
template <typename Function>
void Resolve(void* library, const char* name, Function* function, std::string* missing) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    if (*function == nullptr) *missing += std::string(missing->empty() ? "" : ", ") + name;
}

}  // namespace

std::string LoadFailure(const char* path, uint32_t hostError) {
    std::string text = std::string("cannot load ") + path + " (host error " + std::to_string(hostError) +
                       "): " + ZELKTEST_PluginLoadFailure();
    struct stat file {};
    if (stat(path, &file) != 0) {
        text += std::string("; stat: ") + std::strerror(errno);
    } else {
        text += "; the file now has " + std::to_string(file.st_size) + " bytes, modified at " +
                std::to_string(file.st_mtim.tv_sec) + "." + std::to_string(file.st_mtim.tv_nsec);
    }
    return text;
}

PluginUnderTest ResolveExports(void* library, const char* path) {
    PluginUnderTest plugin;
    // A null handle must not reach dlsym: on Linux it equals RTLD_DEFAULT and would search the
    // whole process.
    if (library == nullptr) {
        plugin.failure = LoadFailure(path, ZELK_ErrorGetCode());
        return plugin;
    }
    std::string missing;
    Resolve(library, "ZELKplugin", &plugin.entry, &missing);
    Resolve(library, "ZELK_ALAC_StreamCreateFile", &plugin.createFile, &missing);
    Resolve(library, "ZELK_ALAC_StreamCreateURL", &plugin.createUrl, &missing);
    Resolve(library, "ZELK_ALAC_StreamCreateFileUser", &plugin.createFileUser, &missing);
    if (plugin.entry != nullptr) {
        // The entry point returns an address as an integer, here that of the function for face 1,
        // or 0 for none.
        plugin.createFromFile = reinterpret_cast<StreamHandle (*)(HostFile, uint32_t)>(plugin.entry(1));
        if (plugin.createFromFile == nullptr) missing += " (ZELKplugin(1) gave 0)";
    }
    if (!missing.empty()) plugin.failure = std::string(path) + " lacks " + missing;
    return plugin;
}

const PluginUnderTest& LoadedPlugin() {
    // The lambda runs once, on the first call, and a failed load is kept as well, so later calls
    // report the same reason without trying again.
    static const PluginUnderTest loaded = [] {
        const uint32_t number = ZELK_PluginLoad(ZELKALAC_PLUGIN_PATH);
        if (number == 0) {
            PluginUnderTest failed;
            failed.failure = LoadFailure(ZELKALAC_PLUGIN_PATH, ZELK_ErrorGetCode());
            return failed;
        }
        PluginUnderTest plugin = ResolveExports(ZELK_PluginHandle(number), ZELKALAC_PLUGIN_PATH);
        // Set even when an export is missing, so a nonzero number beside a failure text means the
        // library loaded but is incomplete.
        plugin.plugin = number;
        return plugin;
    }();
    return loaded;
}

testing::AssertionResult PluginLoaded() {
    const PluginUnderTest& plugin = LoadedPlugin();
    if (plugin.failure.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << plugin.failure;
}

const HostServices& Host() {
    return *static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
}
