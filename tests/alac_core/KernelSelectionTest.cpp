#include <gtest/gtest.h>

#include <cstdint>

#include "alac/Kernels.h"

#if defined(__arm__)
#include <sys/auxv.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "alac/arm/ArmKernels.h"
#include "alac/arm/NeonKernels.h"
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

// The table the library runs is the one of the level chosen for the
// processor, a level it has, and the portable level is the portable table.
TEST(KernelSelection, TakesTheTableOfTheChosenLevel) {
    EXPECT_LE(ChosenKernelLevel(), HighestKernelLevel());
    AlacKernels chosen{};
    ASSERT_TRUE(BuildKernelTable(ChosenKernelLevel(), &chosen));
    ExpectSameTable(Kernels(), chosen);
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
    for (KernelLevel level : {KernelLevel::kPortable, KernelLevel::kA32, KernelLevel::kNeonOutput,
                              KernelLevel::kNeon, KernelLevel::kX86V3, KernelLevel::kX86V4}) {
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
// The A32 kernels run on every 32-bit ARM core; a Cortex-A9 runs the NEON
// output without the lanes: which level that is follows from the
// /proc/cpuinfo the test reads for itself. ctest also runs these tests with
// a guest root whose /proc/cpuinfo names Cortex-A9 cores, and says so by
// ZELKTEST_CPUINFO_NAMES_CORTEX_A9 (tests/alac_core/CMakeLists.txt).
TEST(KernelSelection, TakesNeonExactlyWhereTheCoreHasIt) {
    const bool neon = (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
    std::ifstream file("/proc/cpuinfo");
    const std::string cpuinfo{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const bool cortexA9 = CpuinfoNamesOnlyCortexA9(cpuinfo.data(), cpuinfo.size());
    if (std::getenv("ZELKTEST_CPUINFO_NAMES_CORTEX_A9") != nullptr) {
        ASSERT_TRUE(cortexA9) << "the guest root's /proc/cpuinfo was not the one read";
    }
    EXPECT_EQ(HighestKernelLevel(), neon ? KernelLevel::kNeon : KernelLevel::kA32);
    const KernelLevel chosen = ChosenKernelLevel();
    if (neon) EXPECT_EQ(chosen, cortexA9 ? KernelLevel::kNeonOutput : KernelLevel::kNeon);
    else EXPECT_EQ(chosen, KernelLevel::kA32);
    EXPECT_EQ(Kernels().lanes.apply != nullptr, chosen == KernelLevel::kNeon);
    EXPECT_EQ(Kernels().pairToInt16, neon ? &WritePairInt16Neon : &WritePairInt16A32);
    EXPECT_EQ(Kernels().singleToInt16, neon ? &WriteSingleInt16Neon : &WriteSingleInt16A32);
    EXPECT_NE(Kernels().residualCodes, PortableKernels().residualCodes);
    for (int32_t coefCount = 2; coefCount <= 8; ++coefCount)
        EXPECT_NE(Kernels().fixedOrder[coefCount - 1], PortableKernels().fixedOrder[coefCount - 1])
            << coefCount;
}

// /proc/cpuinfo as 32-bit ARM Linux writes it; qemu-user shows the host's,
// so the Cortex-A9 test is checked on texts.
TEST(KernelSelection, FindsOnlyCortexA9CoresInCpuinfo) {
    const char* const a9 =
        "processor\t: 0\nmodel name\t: ARMv7 Processor rev 10 (v7l)\nBogoMIPS\t: 3.00\n"
        "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls\nCPU implementer\t: 0x41\n"
        "CPU architecture: 7\nCPU variant\t: 0x2\nCPU part\t: 0xc09\nCPU revision\t: 10\n\n"
        "processor\t: 1\nmodel name\t: ARMv7 Processor rev 10 (v7l)\nCPU part\t: 0xc09\r\n\n"
        "Hardware\t: Freescale i.MX6 Quad/DualLite (Device Tree)\n";
    const char* const a57 = "processor\t: 0\nCPU implementer\t: 0x41\nCPU part\t: 0xd07\n";
    const char* const bigLittle = "processor\t: 0\nCPU part\t: 0xc09\n\nprocessor\t: 1\nCPU part\t: 0xc07\n";
    const char* const longerPart = "processor\t: 0\nCPU part\t: 0xc091\n";
    const char* const noPart = "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC\n";
    struct Case {
        const char* text;
        size_t size;
        bool onlyA9;
    } const cases[] = {
        {a9, std::strlen(a9), true},
        {a57, std::strlen(a57), false},
        {bigLittle, std::strlen(bigLittle), false},
        {longerPart, std::strlen(longerPart), false},
        {noPart, std::strlen(noPart), false},
        {"", 0, false},
        // cut inside the first value: only "0xc0" is there
        {a9, size_t(std::strstr(a9, "0xc09") - a9) + 4, false},
    };
    for (const Case& c : cases) EXPECT_EQ(CpuinfoNamesOnlyCortexA9(c.text, c.size), c.onlyA9) << c.text;
}
#endif

}  // namespace
