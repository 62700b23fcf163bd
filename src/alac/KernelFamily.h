// What a processor family's folder gives the kernel table (Kernels.cpp):
// its levels, its feature test, its choice of level and its kernels.
// Exactly one definition of these is built: x86/X86Kernels.cpp on x86-64,
// arm/ArmKernels.cpp on 32-bit ARM, NoKernelFamily.cpp on every other
// processor (CMakeLists.txt).
#pragma once

#include "alac/Kernels.h"

// The family's levels above kPortable, ascending (none without a family).
KernelLevelList FamilyKernelLevels();

// The highest of those levels this processor has, or kPortable. Asks the
// processor (or the operating system) each time it is called.
KernelLevel ProbeFamilyLevel();

// The level to run, given highest, the level ProbeFamilyLevel() returned:
// highest, or one of the family's levels below it where this processor is
// known to run that one faster. Asks the processor each time it is called.
KernelLevel ChooseFamilyLevel(KernelLevel highest);

// Puts the kernels of one of the family's levels, not those of the levels
// below it, into table.
void AddFamilyKernels(KernelLevel level, AlacKernels& table);
