// A pair's lane walk for x86-64 with AVX-512 F, VL, BW and DQ (see
// X86Kernels.h): the AVX2 walk's 256-bit steps, two chains side by side.
// Both channels in one 512-bit register measured slower (src/alac/README.md).
#include <immintrin.h>

#include "alac/x86/X86Kernels.h"

#define ZELKALAC_LANE_TARGET "avx2,bmi2,avx512f,avx512vl,avx512bw,avx512dq"
#define ZELKALAC_LANE_EVEX 1
#include "alac/x86/LaneChannel.h"

namespace {

// The AVX2 pair loop of PredictorLanes.cpp with the masked steps of
// LaneChannel.h, in EVEX encodings, which reach 32 vector registers
// instead of 16: both channels' state stays in registers where the AVX2 loop
// keeps some of it on the stack. Each channel is copied out of the record
// its constructor made and into the one Finish is called on, so that the
// record the loop steps never has its address taken: GCC then holds every
// member in a register, not in memory that each output store might alias.
template <bool kWideA, bool kWideB>
[[gnu::target(ZELKALAC_LANE_TARGET)]] void UnpredictLanePairEvex(const PredictorBlock& a,
                                                                 const PredictorBlock& b, int32_t count) {
    int32_t i = StartWithFixedOrder(a);
    int32_t j = StartWithFixedOrder(b);
    const LaneChannel<kWideA> firstMade(a, i);
    const LaneChannel<kWideB> secondMade(b, j);
    LaneChannel<kWideA> first = firstMade;
    LaneChannel<kWideB> second = secondMade;
    for (; i < j; ++i) first.Step(i);
    for (; j < i; ++j) second.Step(j);
    for (; i < count; ++i) {
        first.Step(i);
        second.Step(i);
    }
    LaneChannel<kWideA> firstDone = first;
    LaneChannel<kWideB> secondDone = second;
    firstDone.Finish();
    secondDone.Finish();
}

bool IsWide(const PredictorBlock& block) { return block.coefCount > 4; }

}  // namespace

void UnpredictLanePairAvx512(const PredictorBlock& a, const PredictorBlock& b, int32_t count) {
    if (IsWide(a) && IsWide(b)) UnpredictLanePairEvex<true, true>(a, b, count);
    else if (IsWide(a)) UnpredictLanePairEvex<true, false>(a, b, count);
    else if (IsWide(b)) UnpredictLanePairEvex<false, true>(a, b, count);
    else UnpredictLanePairEvex<false, false>(a, b, count);
}
