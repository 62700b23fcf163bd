#include "alac/PredictorFastPaths.h"

#include <utility>

#include "alac/FixedOrderLoop.h"

namespace {

// Up to this many coefficients the differences top - x stay in registers
// from the sum to the update walk; with more they would spill, and reading
// the window again is cheaper (16 general registers on x86-64; 32-bit ARM,
// with 13, keeps 4: arm/PredictorA32.cpp).
constexpr int kKeptDifferences = 6;

}  // namespace

// Every count a frame can carry gets its own loop: real encoders use many of
// them (4 and 8 are the most common, but 5, 6, 16 and more occur).
constexpr FixedOrderLoopTable kPortableFixedOrderLoops =
    fixed_order::MakeLoopTable<kKeptDifferences>(std::make_index_sequence<kFixedOrderLoops>());
