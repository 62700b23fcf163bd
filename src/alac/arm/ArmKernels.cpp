#include "alac/arm/ArmKernels.h"

namespace {

// Filled by UseA32Kernels, which runs when the library is loaded, before
// the table is first read; never written after that.
FixedOrderLoopTable a32Loops;

}  // namespace

void UseA32Kernels(AlacKernels& kernels) {
    a32Loops = kPortableFixedOrderLoops;
    UseA32FixedOrderLoops(a32Loops);
    kernels.fixedOrder = a32Loops.loops;
}
