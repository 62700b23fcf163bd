// libFuzzer's hooks for a target that mutates its inputs as trees: each
// target's fuzz/trees/NAME.cpp names its TreeTarget and writes
// ZELKALAC_TREE_HOOKS(thatTarget) once. libFuzzer finds the hooks by their
// C names, so each target's program defines them itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TreeMutator.h"

#define ZELKALAC_TREE_HOOKS(target)                                                                        \
    extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) { \
        return TreeMutate(target, data, size, maxSize, seed);                                              \
    }                                                                                                      \
    extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2,  \
                                                size_t size2, uint8_t* out, size_t maxOutSize,             \
                                                unsigned seed) {                                           \
        return TreeCrossOver(target, data1, size1, data2, size2, out, maxOutSize, seed);                   \
    }
