#include "alac/Kernels.h"

#include "alac/PredictorFastPaths.h"
#include "alac/ResidualDecoder.h"
#include "alac/SampleOutput.h"

#if defined(__x86_64__)
#include <cpuid.h>

#include "alac/x86/X86Kernels.h"
#elif defined(__arm__)
#include <sys/auxv.h>

#include "alac/arm/ArmKernels.h"
#include "alac/arm/NeonKernels.h"
#endif

namespace {

constexpr AlacKernels kPortable{
    kPortableFixedOrderLoops.loops, LaneKernels{nullptr, nullptr, nullptr},
    &DecodeResidualCodesPortable,   &WritePairInt16Portable,
    &WriteSingleInt16Portable,
};

// Constant-initialised: correct before the constructor below has run, and
// never written after it.
constinit AlacKernels selected = kPortable;

#if defined(__x86_64__)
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
#elif defined(__arm__)
// The kernel reports NEON in the auxiliary vector; the baseline of 32-bit
// ARM distributions (ARMv7-A with VFPv3-D16) does not include it.
bool HasNeon() { return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0; }
#endif

// Runs when the library is loaded (or, linked statically, before main),
// before any stream can exist.
[[gnu::constructor]] void SelectKernels() {
#if defined(__x86_64__)
    if (HasX86V3()) UseX86V3Kernels(selected);
#elif defined(__arm__)
    UseA32Kernels(selected);
    if (HasNeon()) UseNeonKernels(selected);
#endif
}

}  // namespace

const AlacKernels& Kernels() { return selected; }

const AlacKernels& PortableKernels() { return kPortable; }
