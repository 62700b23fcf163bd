// Fixed-order loops of the predictor, one for every coefficient count 1..30.
#pragma once

#include <cstdint>

#include "alac/Kernels.h"

struct FixedOrderLoopTable {
    FixedOrderLoop loops[kFixedOrderLoops];  // indexed by coefCount - 1
};

// The portable loops.
extern const FixedOrderLoopTable kPortableFixedOrderLoops;

// The portable loop for coefCount 1..30.
inline FixedOrderLoop PortableFixedOrderLoop(int32_t coefCount) {
    return kPortableFixedOrderLoops.loops[coefCount - 1];
}
