// Counts the C allocator's and operator new's calls of the whole process
// (the benchmark program, the host, the plug-in) during numbered phases,
// and remembers each block obtained in a phase until it is freed, so that
// the blocks still held can be told apart by the module that asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HeldBlock {
    size_t bytes;        // usable size the allocator handed out
    const void* caller;  // return address into the module that asked
};

// Starts a phase: from now on every allocation call is counted and its
// block remembered. Gives the phase's number.
uint32_t BeginPhase();
// Ends the current phase; gives its allocation calls (malloc, calloc,
// non-null realloc, aligned forms, operator new).
uint64_t EndPhase();
// Blocks obtained in that phase and not freed since.
std::vector<HeldBlock> HeldBlocks(uint32_t phase);
// Every block obtained in that phase, freed since or not.
std::vector<HeldBlock> ObtainedBlocks(uint32_t phase);
// File name of the module a code address lies in.
std::string ModuleOf(const void* caller);
