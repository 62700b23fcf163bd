#include <gtest/gtest.h>

#include <cstdint>

#include "alac/Kernels.h"

#if defined(__arm__)
#include <sys/auxv.h>
#endif

namespace {

void ExpectSameTable(const AlacKernels& got, const AlacKernels& want) {
    for (int32_t j = 0; j < kFixedOrderLoops; ++j) EXPECT_EQ(got.fixedOrder[j], want.fixedOrder[j]) << j + 1;
    EXPECT_EQ(got.lanes.apply, want.lanes.apply);
    EXPECT_EQ(got.lanes.channel, want.lanes.channel);
    EXPECT_EQ(got.lanes.pair, want.lanes.pair);
    EXPECT_EQ(got.residualCodes, want.residualCodes);
    EXPECT_EQ(got.pairToInt16, want.pairToInt16);
    EXPECT_EQ(got.singleToInt16, want.singleToInt16);
}

// The table the library runs is the one of the highest level the processor
// has, and the portable level is the portable table.
TEST(KernelSelection, TakesTheTableOfTheHighestLevel) {
    AlacKernels highest{};
    ASSERT_TRUE(BuildKernelTable(HighestKernelLevel(), &highest));
    ExpectSameTable(Kernels(), highest);
    AlacKernels portable{};
    ASSERT_TRUE(BuildKernelTable(KernelLevel::kPortable, &portable));
    ExpectSameTable(portable, PortableKernels());
}

// The build's levels start with the portable one and ascend; a level the
// build has not is refused and leaves the table alone.
TEST(KernelSelection, BuildsOnlyTheLevelsOfTheBuild) {
    const KernelLevelList built = BuiltKernelLevels();
    ASSERT_GE(built.count, 1);
    EXPECT_EQ(built.levels[0], KernelLevel::kPortable);
    for (int32_t i = 1; i < built.count; ++i) EXPECT_LT(built.levels[i - 1], built.levels[i]);
    for (KernelLevel level :
         {KernelLevel::kPortable, KernelLevel::kA32, KernelLevel::kNeon, KernelLevel::kX86V3}) {
        bool inBuild = false;
        for (int32_t i = 0; i < built.count; ++i) inBuild |= built.levels[i] == level;
        AlacKernels table = PortableKernels();
        table.residualCodes = nullptr;
        EXPECT_EQ(BuildKernelTable(level, &table), inBuild) << KernelLevelName(level);
        if (!inBuild) {
            EXPECT_EQ(table.residualCodes, nullptr) << KernelLevelName(level);
        }
    }
}

#if defined(__arm__)
// The armhf suite runs on an emulated core with NEON and again on one
// without: each run must take the level its core has, or one of the two
// kinds of kernel would go untested (and a core without NEON would fault).
// The A32 kernels run on every 32-bit ARM core.
TEST(KernelSelection, TakesNeonExactlyWhereTheCoreHasIt) {
    const bool neon = (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
    EXPECT_EQ(HighestKernelLevel(), neon ? KernelLevel::kNeon : KernelLevel::kA32);
    EXPECT_EQ(Kernels().lanes.apply != nullptr, neon);
    EXPECT_NE(Kernels().residualCodes, PortableKernels().residualCodes);
    for (int32_t coefCount = 2; coefCount <= 8; ++coefCount)
        EXPECT_NE(Kernels().fixedOrder[coefCount - 1], PortableKernels().fixedOrder[coefCount - 1])
            << coefCount;
}
#endif

}  // namespace
