// The decoder's kernels: the hot loops that have more than one
// implementation, one table of them for the whole library.
//
// The table starts out (constant-initialised, before any code runs) with the
// portable kernels. When the library is loaded, a constructor function in
// Kernels.cpp asks the processor's family which kernel level to run
// (ChosenKernelLevel) and puts that level's table in its place. That is
// the only write: by the time anything can make a stream, the table is
// fixed, so any number of threads read it without a lock and without a
// guard variable.
//
// The portable kernels are the plain files here, the same on every
// processor and the reference the others are checked against. Each
// processor family's kernels, and its feature test, live in a folder of
// their own (x86/, arm/), compiled only for that family; no file here tests
// the processor.
//
// Adding a kernel:
//   1. Add a pointer member below, with its contract in a comment, and the
//      portable implementation it starts as in kPortable (Kernels.cpp).
//   2. Write the fast version in x86/ or arm/, declare it in that folder's
//      header (X86Kernels.h, ArmKernels.h, NeonKernels.h) and set the member
//      in that folder's AddFamilyKernels for the level whose instructions it
//      needs (a new level: KernelLevel, and the folder's list of levels).
//   3. Call it through Kernels() (or a table the caller was given).
//   4. Check it in tests/alac_core/KernelLevelTest.cpp, which runs every
//      level the processor has against the portable table.
#pragma once

#include <cstdint>

struct BitReader;
struct GolombParams;
struct PredictorBlock;

// The adaptive part of the predictor for a fixed number of coefficients, from
// sample coefCount + 1 on: output[0..coefCount] already hold the warm-up,
// count > coefCount + 1 and chanBits is 1..32. Output and final coefficients
// are those of UnpredictBlockReference.
using FixedOrderLoop = void (*)(const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs,
                                int32_t chanBits, int32_t quantShift);

// Coefficient counts with a loop of their own: 1..30.
constexpr int32_t kFixedOrderLoops = 30;

// A whole-block predictor that makes only some blocks, with the same
// contract as FixedOrderLoop but taking the block record.
struct LaneKernels {
    // Whether the lanes make this block (warm-up done, count > coefCount + 1,
    // chanBits 1..32 as for FixedOrderLoop). Reads the block, changes
    // nothing. Null: the lanes make no block.
    bool (*apply)(const PredictorBlock& block, int32_t count);
    // One channel; only for blocks apply accepted.
    void (*channel)(const PredictorBlock& block, int32_t count);
    // The two channels of a pair side by side; only when apply accepted both.
    void (*pair)(const PredictorBlock& first, const PredictorBlock& second, int32_t count);
};

// Decodes count (> 0) residuals from reader, whose cur is before end, into
// out, leaving the reader after the last bit used; chanBits is 1..32.
// Returns kAlacOk or kAlacBadData. The contract of DecodeResiduals.
using ResidualCodeLoop = int32_t (*)(const GolombParams& params, BitReader& reader, int32_t* out,
                                     uint32_t count, uint32_t chanBits);

// A channel pair of 16-bit depth without carried low bits, written as 16-bit
// output: sample frame i's two samples at out[i * stride] and
// out[i * stride + 1] (stride at least 2), unmixed as WriteChannelPair
// unmixes (mixWeight 0: u and v as they are). The other channels are not
// touched.
using PairToInt16 = void (*)(int16_t* out, uint32_t stride, uint32_t count, const int32_t* u,
                             const int32_t* v, uint32_t mixShift, int32_t mixWeight);

// One channel of 16-bit depth without carried low bits, written as 16-bit
// output: sample i at out[i * stride] (stride at least 1), its low 16 bits
// as WriteSingleChannel writes them. The other channels are not touched.
using SingleToInt16 = void (*)(int16_t* out, uint32_t stride, uint32_t count, const int32_t* samples);

struct AlacKernels {
    // Indexed by coefCount - 1; kFixedOrderLoops entries.
    const FixedOrderLoop* fixedOrder;
    LaneKernels lanes;
    ResidualCodeLoop residualCodes;
    PairToInt16 pairToInt16;
    SingleToInt16 singleToInt16;
};

// A set of kernels a processor may run. A family's levels come in this
// order, each with every kernel of the ones before it, so a processor that
// has a level has the ones below it too.
enum class KernelLevel : uint8_t {
    kPortable,    // the plain loops, every processor
    kA32,         // 32-bit ARM, every core: A32 predictor and residual loops
    kNeonOutput,  // 32-bit ARM with NEON: NEON 16-bit output
    kNeon,        // 32-bit ARM with NEON: also the NEON lane walk
    kX86V3,       // x86-64 with every x86-64-v3 feature (AVX2, BMI2, LZCNT...)
    kX86V4,       // x86-64-v3 and AVX-512 F, VL, BW, DQ (x86-64-v4)
};

constexpr int32_t kKernelLevelCount = 6;

// Kernel levels in ascending order.
struct KernelLevelList {
    KernelLevel levels[kKernelLevelCount];
    int32_t count;
};

// The levels this build has kernels for: kPortable, then its processor
// family's levels, ascending. The same on every processor of the family.
KernelLevelList BuiltKernelLevels();

// The highest built level this processor has, from its feature test (the
// hardware capabilities on ARM, the processor's identification on x86-64):
// every level up to it runs here.
KernelLevel HighestKernelLevel();

// The level the library runs on this processor: HighestKernelLevel(), or a
// level below it where the family knows the higher one to be slower on
// this core (on a Cortex-A9, NEON output without the NEON lane walk:
// arm/ArmKernels.h). Asks the processor each time it is called.
KernelLevel ChosenKernelLevel();

// Fills *out with the kernels of level: the portable table with the kernels
// of the family's levels up to level put in. Returns false, leaving *out as
// it was, when the build has no such level. Running a table of a level
// above HighestKernelLevel() may fault. Reads no state but the constant
// tables, so tests and benchmarks may build every level in one process.
bool BuildKernelTable(KernelLevel level, AlacKernels* out);

// "portable", "A32", "NEON output", "NEON", "x86-64-v3", "x86-64-v4".
const char* KernelLevelName(KernelLevel level);

// The kernels chosen for this processor: the table of ChosenKernelLevel().
const AlacKernels& Kernels();

// Only the portable kernels, the reference for the others.
const AlacKernels& PortableKernels();
