// The x86-64 kernel family: the levels x86-64-v3 and x86-64-v4 (AVX-512),
// their feature tests and the choice between them.
#include "alac/x86/X86Kernels.h"

#include <cpuid.h>

#include "alac/KernelFamily.h"

namespace {

// Every feature of the level x86/ is compiled for that its code may use,
// read from the processor's identification (the compilers' feature test
// builtins do not all know LZCNT, F16C and MOVBE), and the operating
// system's saving of the AVX registers.
bool HasX86V3() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    const unsigned level1 = bit_FMA | bit_MOVBE | bit_OSXSAVE | bit_AVX | bit_F16C;
    if ((c & level1) != level1) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    const unsigned level7 = bit_BMI | bit_AVX2 | bit_BMI2;
    if ((b & level7) != level7) return false;
    if (__get_cpuid(0x80000001u, &a, &b, &c, &d) == 0 || (c & bit_LZCNT) == 0) return false;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    return (xcr0 & 6u) == 6u;  // SSE and AVX state
}

// AVX-512 F, DQ, BW and VL on top of x86-64-v3 (the x86-64-v4 level less
// CD, which nothing here uses), and the operating system's saving of the
// mask and 512-bit registers.
bool HasX86V4() {
    if (!HasX86V3()) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    const unsigned level7 = bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    if ((b & level7) != level7) return false;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    return (xcr0 & 0xE6u) == 0xE6u;  // SSE, AVX, opmask, ZMM0-15 upper halves, ZMM16-31
}

}  // namespace

KernelLevelList FamilyKernelLevels() {
    return KernelLevelList{{KernelLevel::kX86V3, KernelLevel::kX86V4}, 2};
}

KernelLevel ProbeFamilyLevel() {
    if (HasX86V4()) return KernelLevel::kX86V4;
    return HasX86V3() ? KernelLevel::kX86V3 : KernelLevel::kPortable;
}

// No level is slower than the one below it on any core known here: the
// x86-64-v4 pair walk measured faster on a Zen 5 and models faster in
// llvm-mca's znver4, skylake-avx512 and icelake-server (src/alac/README.md).
KernelLevel ChooseFamilyLevel(KernelLevel highest) { return highest; }

void AddFamilyKernels(KernelLevel level, AlacKernels& kernels) {
    if (level == KernelLevel::kX86V3) {
        kernels.lanes = LaneKernels{&LanesFitAvx2, &UnpredictLanesAvx2, &UnpredictLanePairAvx2};
        kernels.residualCodes = &DecodeResidualCodesV3;
        kernels.pairToInt16 = &WritePairInt16Avx2;
    } else if (level == KernelLevel::kX86V4) {
        kernels.lanes.pair = &UnpredictLanePairAvx512;
    }
}
