/*
 * Builds a kernel table by laying a processor family's levels, lowest first, over a copy of the
 * portable table. At load the same routine fills the one shared table, which callers then read by
 * reference. Level queries go to the family's functions, so nothing here depends on a processor.
 */
#include "alac/Kernels.h"

#include "alac/KernelFamily.h"
#include "alac/PredictorFastPaths.h"
#include "alac/ResidualDecoder.h"
#include "alac/SampleOutput.h"

namespace {

// Filled by position, so the entries must keep the member order of AlacKernels.
constexpr AlacKernels kPortable{
    kPortableFixedOrderLoops.loops, LaneKernels{nullptr, nullptr, nullptr},
    &DecodeResidualCodesPortable,   &WritePairInt16Portable,
    &WriteSingleInt16Portable,
};

// Constant-initialised: correct before the constructor below has run, and
// never written after it.
constinit AlacKernels selected = kPortable;

// Runs when the library is loaded (or, linked statically, before main),
// before any stream can exist.
[[gnu::constructor]] void SelectKernels() { BuildKernelTable(ChosenKernelLevel(), &selected); }

}  // namespace

KernelLevelList BuiltKernelLevels() {
    const KernelLevelList family = FamilyKernelLevels();
    KernelLevelList built{{KernelLevel::kPortable}, 1};
    // The second test keeps the write inside levels, whose first slot kPortable already holds.
    for (int32_t i = 0; i < family.count && built.count < kKernelLevelCount; ++i)
        built.levels[built.count++] = family.levels[i];
    return built;
}

KernelLevel HighestKernelLevel() { return ProbeFamilyLevel(); }

KernelLevel ChosenKernelLevel() { return ChooseFamilyLevel(ProbeFamilyLevel()); }

bool BuildKernelTable(KernelLevel level, AlacKernels* out) {
    AlacKernels table = kPortable;
    const KernelLevelList family = FamilyKernelLevels();
    // For the second family level, this adds the first, then the second, and stops; kPortable
    // skips the loop and succeeds even without a family.
    for (int32_t i = 0; level != KernelLevel::kPortable; ++i) {
        // Must precede the read of levels[i], as the list may be empty.
        if (i == family.count) return false;
        AddFamilyKernels(family.levels[i], table);
        if (family.levels[i] == level) break;
    }
    *out = table;
    return true;
}

const char* KernelLevelName(KernelLevel level) {
    switch (level) {
        case KernelLevel::kPortable: return "portable";
        case KernelLevel::kA32: return "A32";
        case KernelLevel::kNeonOutput: return "NEON output";
        case KernelLevel::kNeon: return "NEON";
        case KernelLevel::kX86V3: return "x86-64-v3";
        case KernelLevel::kX86V4: return "x86-64-v4";
    }
    // Reached only by a value that names no enumerator.
    return "unknown";
}

const AlacKernels& Kernels() { return selected; }

const AlacKernels& PortableKernels() { return kPortable; }
