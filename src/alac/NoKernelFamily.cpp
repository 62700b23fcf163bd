// The kernel family of a processor without a folder of its own (i386,
// 64-bit ARM, any other): no level above the portable one.
#include "alac/KernelFamily.h"

KernelLevelList FamilyKernelLevels() { return KernelLevelList{{}, 0}; }

KernelLevel ProbeFamilyLevel() { return KernelLevel::kPortable; }

// No level is slower here than one below it.
KernelLevel ChooseFamilyLevel(KernelLevel highest) { return highest; }

void AddFamilyKernels(KernelLevel /*level*/, AlacKernels& /*table*/) {}
