// Kernels for every 32-bit ARM core, NEON or not, which Kernels.cpp selects
// on any 32-bit ARM processor before the NEON ones (arm/NeonKernels.h).
//
// They are A32 code (built with -marm, see ../CMakeLists.txt), which every
// ARMv7-A core runs: conditional execution without IT blocks and operands
// shifted by a register.
#pragma once

#include "alac/Kernels.h"
#include "alac/PredictorFastPaths.h"

// Puts this folder's core kernels in the table.
void UseA32Kernels(AlacKernels& kernels);

// Replaces the fixed-order loops for 2 to 8 coefficients with the A32 ones:
// for blocks inside the bounds of LaneWalkBounds.h (but for the residuals,
// which need none here) the update walk runs as one chain of conditional
// steps; other blocks, and the first sample of every block, take the
// portable loop. Output and final coefficients are those of
// UnpredictBlockReference.
void UseA32FixedOrderLoops(FixedOrderLoopTable& table);
