/*
 * Rebuilds a channel's samples from its residuals, adapting the coefficients in place as it goes.
 * Blocks with 1 to 30 coefficients that outlast the warm-up are warmed up here, then handed to a
 * lane kernel if it accepts them, otherwise to the loop for their coefficient count. Plain copies
 * and running sums are made directly, and what remains goes to the reference loop. A pair takes
 * the same path, with both channels warmed up before the lanes are asked about either.
 */
#include "alac/Predictor.h"

#include <algorithm>
#include <cstdint>

#include "alac/PredictorFastPaths.h"

namespace {

// With this count no coefficient is used: each sample is the previous one plus its residual, so
// the fixed-order table ends one short of it.
constexpr int32_t kRunningSumOrder = 31;

// coefCount is a 5-bit header field, quantShift a 4-bit one: anything beyond
// 0..31 would index past the caller's table or shift by 32 or more.
bool IsInContract(int32_t coefCount, int32_t quantShift) {
    return coefCount >= 0 && coefCount <= kRunningSumOrder && quantShift >= 0 && quantShift <= 31;
}

bool IsSampleWidth(int32_t chanBits) { return chanBits >= 1 && chanBits <= 32; }

int32_t SignOf(int32_t v) { return (v > 0) - (v < 0); }

// The sum goes through unsigned because signed overflow is undefined, while these values may wrap.
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// output[j] = reduce(output[j - 1] + residuals[j]) for j in [1, last].
void RunningSum(const int32_t* residuals, int32_t* output, int32_t last, int32_t chanBits) {
    // Only the running-sum block can get here with a bad width; output[0] keeps its value.
    if (!IsSampleWidth(chanBits)) {
        std::fill(output + 1, output + last + 1, 0);
        return;
    }
    const uint32_t shift = uint32_t(32 - chanBits);
    uint32_t previous = uint32_t(output[0]);
    for (int32_t j = 1; j <= last; ++j) {
        // Shifting up and back sign-extends the low chanBits bits: at 16 bits, 32767 + 1 becomes
        // -32768.
        int32_t sample = int32_t((previous + uint32_t(residuals[j])) << shift) >> shift;
        output[j] = sample;
        previous = uint32_t(sample);
    }
}

// The update walk after one sample of the general loop; window[0] is the
// oldest sample of the window, which goes with the last coefficient.
void AdaptCoefs(const int32_t* window, int32_t top, int32_t e, int16_t* coefs, int32_t coefCount,
                int32_t quantShift) {
    if (e == 0) return;
    const bool positive = e > 0;
    // Each step nudges one coefficient by at most 1 and uses up part of e, newer samples weighing
    // more. With e = 10, quantShift 1 and differences 6 and -8, step 1 takes 3, step 2 takes 2 *
    // 4, and e = -1 ends the walk.
    for (int32_t w = 1; w <= coefCount; ++w) {
        int32_t delta = WrapSub(top, window[w - 1]);
        int32_t sigma = SignOf(delta);
        int16_t& coef = coefs[coefCount - w];
        int32_t magnitude;
        if (positive) {
            coef = int16_t(coef - sigma);
            magnitude = int32_t(uint32_t(sigma) * uint32_t(delta)) >> quantShift;
        } else {
            coef = int16_t(coef + sigma);
            // The negated magnitude is shifted, so it rounds away from zero: a difference of 5
            // with quantShift 1 gives -3 here, but 2 in the positive branch.
            magnitude = int32_t((0u - uint32_t(sigma)) * uint32_t(delta)) >> quantShift;
        }
        e = int32_t(uint32_t(e) - uint32_t(w) * uint32_t(magnitude));
        // The step that reaches or crosses zero has already changed its coefficient.
        if (positive ? e <= 0 : e >= 0) return;
    }
}

}  // namespace

int32_t ReduceToWidth(int32_t value, int32_t chanBits) {
    if (!IsSampleWidth(chanBits)) return 0;
    const uint32_t shift = uint32_t(32 - chanBits);
    return int32_t(uint32_t(value) << shift) >> shift;
}

void UnpredictBlockReference(const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs,
                             int32_t coefCount, int32_t chanBits, int32_t quantShift) {
    if (count <= 0 || !IsInContract(coefCount, quantShift)) return;
    output[0] = residuals[0];
    if (coefCount == 0) {
        for (int32_t j = 1; j < count; ++j) output[j] = residuals[j];
        return;
    }
    // A block shorter than its warm-up stops at its last sample: 4 coefficients with count 3 give
    // 2.
    const int32_t warmUpEnd = coefCount == kRunningSumOrder ? count - 1 : std::min(coefCount, count - 1);
    for (int32_t j = 1; j <= warmUpEnd; ++j)
        output[j] = ReduceToWidth(WrapAdd(output[j - 1], residuals[j]), chanBits);
    if (coefCount == kRunningSumOrder || count <= coefCount + 1) return;
    // Rounds the shifted sum to nearest; a quantShift of 0 is kept apart because it would shift by
    // -1.
    const uint32_t half = quantShift == 0 ? 0 : 1u << (quantShift - 1);
    for (int32_t i = coefCount + 1; i < count; ++i) {
        const int32_t top = output[i - coefCount - 1];
        uint32_t sum = 0;
        for (int32_t j = 0; j < coefCount; ++j)
            sum += uint32_t(coefs[j]) * uint32_t(WrapSub(output[i - 1 - j], top));
        // Read before output[i] is written, since both arrays may be the same and the walk below
        // still needs the residual.
        const int32_t e = residuals[i];
        int32_t step = int32_t(sum + half) >> quantShift;
        output[i] = ReduceToWidth(WrapAdd(WrapAdd(top, step), e), chanBits);
        AdaptCoefs(output + i - coefCount, top, e, coefs, coefCount, quantShift);
    }
}

namespace {

// The blocks that go through the warm-up and an adaptive loop.
bool TakesAdaptiveLoop(const PredictorBlock& block, int32_t count) {
    // Together these tests keep coefCount within 1..30, so coefCount - 1 is a valid index into the
    // fixed-order table.
    return count > block.coefCount + 1 && IsInContract(block.coefCount, block.quantShift) &&
           block.coefCount != 0 && block.coefCount != kRunningSumOrder && IsSampleWidth(block.chanBits);
}

// Fills output[0..coefCount], which both the lanes' test and the adaptive loops require
// beforehand.
void WarmUp(const PredictorBlock& block) {
    block.output[0] = block.residuals[0];
    RunningSum(block.residuals, block.output, block.coefCount, block.chanBits);
}

bool LanesApply(const AlacKernels& kernels, const PredictorBlock& block, int32_t count) {
    return kernels.lanes.apply != nullptr && kernels.lanes.apply(block, count);
}

// lanes: what LanesApply said of this block
void RunAdaptiveLoop(const AlacKernels& kernels, const PredictorBlock& block, int32_t count, bool lanes) {
    if (lanes) {
        kernels.lanes.channel(block, count);
        return;
    }
    kernels.fixedOrder[block.coefCount - 1](block.residuals, block.output, count, block.coefs, block.chanBits,
                                            block.quantShift);
}

}  // namespace

void UnpredictBlock(const int32_t* residuals, int32_t* output, int32_t count, int16_t* coefs,
                    int32_t coefCount, int32_t chanBits, int32_t quantShift, const AlacKernels& kernels) {
    const PredictorBlock block{residuals, output, coefs, coefCount, chanBits, quantShift};
    if (TakesAdaptiveLoop(block, count)) {
        WarmUp(block);
        RunAdaptiveLoop(kernels, block, count, LanesApply(kernels, block, count));
        return;
    }
    if (count <= 0 || !IsInContract(coefCount, quantShift)) return;
    if (coefCount == 0) {
        // Samples are copied at full width, without reduction to chanBits; in place there is
        // nothing to do.
        if (output != residuals) std::copy(residuals, residuals + count, output);
        return;
    }
    if (coefCount == kRunningSumOrder) {
        output[0] = residuals[0];
        RunningSum(residuals, output, count - 1, chanBits);
        return;
    }
    // Left here are blocks of 1 to 30 coefficients that end within the warm-up or have a width
    // outside 1..32.
    UnpredictBlockReference(residuals, output, count, coefs, coefCount, chanBits, quantShift);
}

void UnpredictBlockPair(const PredictorBlock& first, const PredictorBlock& second, int32_t count,
                        const AlacKernels& kernels) {
    if (!TakesAdaptiveLoop(first, count) || !TakesAdaptiveLoop(second, count)) {
        UnpredictBlock(first, count, kernels);
        UnpredictBlock(second, count, kernels);
        return;
    }
    WarmUp(first);
    WarmUp(second);
    const bool firstLanes = LanesApply(kernels, first, count);
    const bool secondLanes = LanesApply(kernels, second, count);
    // The side-by-side kernel needs both channels accepted; otherwise each runs alone, and one may
    // still use the lanes.
    if (firstLanes && secondLanes) {
        kernels.lanes.pair(first, second, count);
        return;
    }
    RunAdaptiveLoop(kernels, first, count, firstLanes);
    RunAdaptiveLoop(kernels, second, count, secondLanes);
}
