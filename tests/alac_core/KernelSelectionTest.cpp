#include <gtest/gtest.h>

#include "alac/Kernels.h"

#if defined(__arm__)
#include <sys/auxv.h>

// The armhf suite runs on an emulated core with NEON and again on one
// without: each run must take the kernels its core has, or one of the two
// kinds of kernel would go untested (and a core without NEON would fault).
TEST(KernelSelection, TakesTheNeonLanesExactlyWhereTheCoreHasNeon) {
    const bool neon = (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
    EXPECT_EQ(Kernels().lanes.apply != nullptr, neon);
    EXPECT_EQ(PortableKernels().lanes.apply, nullptr);
    EXPECT_EQ(Kernels().pairToInt16 != PortableKernels().pairToInt16, neon);
    EXPECT_EQ(Kernels().singleToInt16 != PortableKernels().singleToInt16, neon);
}

// The A32 fixed-order loops run on every 32-bit ARM core, NEON or not.
TEST(KernelSelection, TakesTheA32FixedOrderLoopsOnEveryArmCore) {
    for (int32_t coefCount = 2; coefCount <= 8; ++coefCount) {
        EXPECT_NE(Kernels().fixedOrder[coefCount - 1], PortableKernels().fixedOrder[coefCount - 1])
            << coefCount;
    }
    EXPECT_EQ(Kernels().fixedOrder[0], PortableKernels().fixedOrder[0]);
    EXPECT_EQ(Kernels().fixedOrder[8], PortableKernels().fixedOrder[8]);
}
#endif
