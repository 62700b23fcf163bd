// The 32-bit ARM kernel family: A32 on every core, NEON where the core has
// it, and the feature test that tells them apart.
#include "alac/arm/ArmKernels.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstring>

#include "alac/KernelFamily.h"
#include "alac/arm/NeonKernels.h"

namespace {

// The "CPU part" field of /proc/cpuinfo on 32-bit ARM Linux, and its value
// on a Cortex-A9 (the part number of the core's main ID register).
constexpr char kCpuPartKey[] = "CPU part";
constexpr char kCortexA9Part[] = "0xc09";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether /proc/cpuinfo names only Cortex-A9 cores. A Cortex-A9 has at
// most four cores, about 250 bytes each; a longer file is judged by the
// cores it begins with. False when the file cannot be read.
bool OnlyCortexA9Cores() {
    char text[4096];
    const int file = open("/proc/cpuinfo", O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    size_t size = 0;
    while (size < sizeof text) {
        const ssize_t got = read(file, text + size, sizeof text - size);
        if (got <= 0) break;
        size += size_t(got);
    }
    close(file);
    // A read cut short mid-line may end in part of a "CPU part" value:
    // drop the unfinished last line.
    if (size == sizeof text) {
        while (size > 0 && text[size - 1] != '\n') --size;
    }
    return CpuinfoNamesOnlyCortexA9(text, size);
}

}  // namespace

bool CpuinfoNamesOnlyCortexA9(const char* cpuinfo, size_t size) {
    const size_t keyLength = sizeof kCpuPartKey - 1;
    const size_t partLength = sizeof kCortexA9Part - 1;
    size_t parts = 0;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && cpuinfo[end] != '\n') ++end;
        // A line "CPU part<tabs or spaces>: VALUE".
        if (end - at > keyLength && std::memcmp(cpuinfo + at, kCpuPartKey, keyLength) == 0) {
            size_t i = at + keyLength;
            while (i < end && IsBlank(cpuinfo[i])) ++i;
            if (i < end && cpuinfo[i] == ':') {
                ++i;
                while (i < end && IsBlank(cpuinfo[i])) ++i;
                size_t valueEnd = end;
                while (valueEnd > i && IsBlank(cpuinfo[valueEnd - 1])) --valueEnd;
                if (valueEnd - i != partLength || std::memcmp(cpuinfo + i, kCortexA9Part, partLength) != 0)
                    return false;
                ++parts;
            }
        }
        at = end + 1;
    }
    return parts > 0;
}

KernelLevelList FamilyKernelLevels() {
    return KernelLevelList{{KernelLevel::kA32, KernelLevel::kNeonOutput, KernelLevel::kNeon}, 3};
}

// The kernel reports NEON in the auxiliary vector; the baseline of 32-bit
// ARM distributions (ARMv7-A with VFPv3-D16) does not include it. Every
// ARMv7-A core runs A32.
KernelLevel ProbeFamilyLevel() {
    return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0 ? KernelLevel::kNeon : KernelLevel::kA32;
}

// A Cortex-A9's NEON unit issues the lane walk's 32-bit multiply-accumulates
// in order at half rate, so there the A32 fixed-order loops, walk and
// mispredictions included, take fewer cycles than the lanes at every
// coefficient count (bench/README.md, "armhf: the whole run in modelled
// cycles"); its NEON output stores still win. Other cores with NEON keep
// the lanes: LLVM's Cortex-A57 model favours them, and cores without a
// model of their own are judged by the instruction count, which favours
// them too.
KernelLevel ChooseFamilyLevel(KernelLevel highest) {
    if (highest == KernelLevel::kNeon && OnlyCortexA9Cores()) return KernelLevel::kNeonOutput;
    return highest;
}

void AddFamilyKernels(KernelLevel level, AlacKernels& kernels) {
    if (level == KernelLevel::kA32) {
        kernels.fixedOrder = kA32FixedOrderLoops.loops;
        kernels.residualCodes = &DecodeResidualCodesA32;
        kernels.pairToInt16 = &WritePairInt16A32;
        kernels.singleToInt16 = &WriteSingleInt16A32;
    } else if (level == KernelLevel::kNeonOutput) {
        kernels.pairToInt16 = &WritePairInt16Neon;
        kernels.singleToInt16 = &WriteSingleInt16Neon;
    } else if (level == KernelLevel::kNeon) {
        kernels.lanes = LaneKernels{&LanesFitNeon, &UnpredictLanesNeon, &UnpredictLanePairNeon};
    }
}
