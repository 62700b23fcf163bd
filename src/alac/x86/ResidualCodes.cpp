#include "alac/ResidualCodes.h"

#include "alac/x86/X86Kernels.h"

// Built for the x86-64-v3 level (LZCNT, BMI1/2, AVX2, MOVBE among others);
// run only where Kernels.cpp has found all of them.
[[gnu::target("arch=x86-64-v3")]] int32_t DecodeResidualCodesV3(const GolombParams& params, BitReader& reader,
                                                                int32_t* out, uint32_t count,
                                                                uint32_t chanBits) {
    return residual_codes::DecodeResidualCodes(params, reader, out, count, chanBits);
}
