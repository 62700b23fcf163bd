// The 32-bit ARM kernel family: A32 on every core, NEON where the core has
// it, and the feature test that tells them apart.
#include "alac/arm/ArmKernels.h"

#include <sys/auxv.h>

#include "alac/KernelFamily.h"
#include "alac/arm/NeonKernels.h"

KernelLevelList FamilyKernelLevels() { return KernelLevelList{{KernelLevel::kA32, KernelLevel::kNeon}, 2}; }

// The kernel reports NEON in the auxiliary vector; the baseline of 32-bit
// ARM distributions (ARMv7-A with VFPv3-D16) does not include it. Every
// ARMv7-A core runs A32.
KernelLevel ProbeFamilyLevel() {
    return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0 ? KernelLevel::kNeon : KernelLevel::kA32;
}

void AddFamilyKernels(KernelLevel level, AlacKernels& kernels) {
    if (level == KernelLevel::kA32) {
        kernels.fixedOrder = kA32FixedOrderLoops.loops;
        kernels.residualCodes = &DecodeResidualCodesA32;
    } else if (level == KernelLevel::kNeon) {
        kernels.lanes = LaneKernels{&LanesFitNeon, &UnpredictLanesNeon, &UnpredictLanePairNeon};
        kernels.pairToInt16 = &WritePairInt16Neon;
        kernels.singleToInt16 = &WriteSingleInt16Neon;
    }
}
