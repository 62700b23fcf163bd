#include "alac/Kernels.h"

#include "alac/PredictorFastPaths.h"
#include "alac/ResidualDecoder.h"
#include "alac/SampleOutput.h"

#if defined(__x86_64__)
#include "alac/x86/X86Kernels.h"
#elif defined(__arm__)
#include <sys/auxv.h>

#include "alac/arm/NeonKernels.h"
#endif

namespace {

constexpr AlacKernels kPortable{
    kPortableFixedOrderLoops.loops,
    LaneKernels{nullptr, nullptr, nullptr},
    &DecodeResidualCodesPortable,
    &WritePairInt16Portable,
};

// Constant-initialised: correct before the constructor below has run, and
// never written after it.
constinit AlacKernels selected = kPortable;

#if defined(__x86_64__)
// Every feature of the level x86/ is compiled for that its code may use.
bool HasX86V3() {
    __builtin_cpu_init();  // constructors may run before libgcc's own
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt") &&
           __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c") &&
           __builtin_cpu_supports("movbe");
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
    if (HasNeon()) UseNeonKernels(selected);
#endif
}

}  // namespace

const AlacKernels& Kernels() { return selected; }

const AlacKernels& PortableKernels() { return kPortable; }
