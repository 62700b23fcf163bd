// The adaptive Golomb-Rice coder: residuals to the codes the decoder reads
// back, following its history, Rice parameter and zero-run mode step by step.
#pragma once

#include <cstdint>
#include <vector>

#include "alac_gen/GenChoices.h"

struct ResidualTuning {
    uint32_t history;      // the configuration's initialHistory
    uint32_t historyMult;  // (historyFactor x historyMult) / 4
    uint32_t kLimit;
};

// One code as bits, most significant first (at most 41 bits).
struct CodeBits {
    uint64_t bits;
    uint32_t length;
};

struct ResidualCodes {
    std::vector<CodeBits> codes;
    uint64_t features = 0;
};

// Codes for n residuals, each fitting chanBits bits (1..32), starting at a
// bit position whose value mod 8 is startBit. False when the decoder's
// history would leave the range the format defines (2^30 and more), where
// the channel cannot be coded this way.
bool EncodeResiduals(GenChoices& choices, const int32_t* residuals, uint32_t n, const ResidualTuning& tuning,
                     uint32_t chanBits, uint32_t startBit, ResidualCodes& out);
