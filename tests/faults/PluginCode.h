// Where the loaded plug-in's code lies, so that allocations can be told
// apart by their caller.
#pragma once

#include <cstdint>

struct CodeRange {
    uintptr_t begin;
    uintptr_t end;
};
CodeRange PluginCodeRange();
