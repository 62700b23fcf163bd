// Kernels for every 32-bit ARM core, NEON or not: the level
// KernelLevel::kA32, which ArmKernels.cpp puts in the table on any 32-bit
// ARM processor, before the NEON ones (NeonKernels.h).
//
// They are A32 code (built with -marm, see ../CMakeLists.txt), which every
// ARMv7-A core runs: conditional execution without IT blocks and operands
// shifted by a register.
//
// Also the Cortex-A9 test by which ArmKernels.cpp runs the NEON output
// stores there without the NEON lane walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "alac/Kernels.h"
#include "alac/PredictorFastPaths.h"

// The fixed-order loops with the A32 ones for 2 to 8 coefficients: for
// blocks inside the bounds of LaneWalkBounds.h (but for the residuals, which
// need none here) the update walk runs as one chain of conditional steps;
// other blocks, the first sample of every block and the other counts take
// the portable loops, built as they suit 13 general registers. Output and
// final coefficients are those of UnpredictBlockReference.
extern const FixedOrderLoopTable kA32FixedOrderLoops;

// The ResidualCodeLoop (Kernels.h) with its inner loop as A32 asm.
int32_t DecodeResidualCodesA32(const GolombParams& params, BitReader& reader, int32_t* out, uint32_t count,
                               uint32_t chanBits);

// The PairToInt16 kernel (Kernels.h) in A32 asm: two sample frames at a
// time, each frame one word store; an odd count's last frame alone.
void WritePairInt16A32(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u, const int32_t* v,
                       uint32_t mixShift, int32_t mixWeight);

// The SingleToInt16 kernel (Kernels.h) in A32 asm: two samples at a time; an
// odd count's last sample alone.
void WriteSingleInt16A32(int16_t* out, uint32_t stride, uint32_t count, const int32_t* samples);

// The Cortex-A9 test ChooseFamilyLevel (KernelFamily.h) makes on the text
// of /proc/cpuinfo, size bytes with no terminating 0 needed: true when it
// names at least one core and every "CPU part" line says 0xc09, a
// Cortex-A9 (a big.LITTLE pair with another part keeps the lanes). Such a
// processor runs the level kNeonOutput rather than kNeon.
bool CpuinfoNamesOnlyCortexA9(const char* cpuinfo, size_t size);
