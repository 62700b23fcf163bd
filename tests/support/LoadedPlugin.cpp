#include "support/LoadedPlugin.h"

#include <dlfcn.h>

namespace {

template <typename Function>
void Resolve(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

PluginUnderTest ResolveExports(void* library) {
    PluginUnderTest plugin;
    if (library == nullptr) return plugin;
    Resolve(library, "ZELKplugin", &plugin.entry);
    Resolve(library, "ZELK_ALAC_StreamCreateFile", &plugin.createFile);
    Resolve(library, "ZELK_ALAC_StreamCreateURL", &plugin.createUrl);
    Resolve(library, "ZELK_ALAC_StreamCreateFileUser", &plugin.createFileUser);
    if (plugin.entry != nullptr) {
        plugin.createFromFile = reinterpret_cast<StreamHandle (*)(HostFile, uint32_t)>(plugin.entry(1));
    }
    return plugin;
}

const PluginUnderTest& LoadedPlugin() {
    static const PluginUnderTest loaded = [] {
        const uint32_t number = ZELK_PluginLoad(ZELKALAC_PLUGIN_PATH);
        PluginUnderTest plugin = ResolveExports(number != 0 ? ZELK_PluginHandle(number) : nullptr);
        plugin.plugin = number;
        return plugin;
    }();
    return loaded;
}

const HostServices& Host() {
    return *static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
}
