/*
 * Finds where the plug-in's executable segment lies in memory by matching the module that holds
 * createFromFile against the modules the dynamic linker has loaded.
 */
#include "PluginCode.h"

#include <dlfcn.h>
#include <link.h>

#include "support/LoadedPlugin.h"

namespace {

int FindCodeRange(dl_phdr_info* info, size_t, void* data) {
    auto* range = static_cast<CodeRange*>(data);
    Dl_info owner{};
    if (dladdr(reinterpret_cast<void*>(LoadedPlugin().createFromFile), &owner) == 0) return 1;
    // Returning 0 moves dl_iterate_phdr on to the next module, while a nonzero value ends the
    // walk.
    if (reinterpret_cast<uintptr_t>(owner.dli_fbase) != info->dlpi_addr) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        range->begin = info->dlpi_addr + segment.p_vaddr;
        range->end = range->begin + segment.p_memsz;
        return 1;
    }
    return 0;
}

}  // namespace

CodeRange PluginCodeRange() {
    CodeRange range{0, 0};
    if (LoadedPlugin().createFromFile != nullptr) dl_iterate_phdr(FindCodeRange, &range);
    return range;
}
