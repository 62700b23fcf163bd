// Runs in its own binary: the allocation-failure hook replaces the C
// allocator for the whole executable.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "alac/AlacDecoder.h"
#include "alac_frame/FrameTestSupport.h"
#include "faults/AllocationFaults.h"

// The linker defines both symbols, and only their addresses mean anything: they bound the
// program's own code, and neither is read as a char.
extern "C" char __executable_start;
extern "C" char etext;

namespace {

struct ArrayPresence {
    bool mixU, mixV, predictor;
};

TEST(AlacDecoderInit, EveryArrayIsAttemptedAndKeptAsObtained) {
    CountAllocationsFrom(reinterpret_cast<uintptr_t>(&__executable_start),
                         reinterpret_cast<uintptr_t>(&etext));
    const std::vector<uint8_t> record = ConfigRecord(ConfigFields{});
    // Row failing - 1 belongs to the failing-th allocation: first mixU, then mixV, then predictor.
    // A failure does not stop the later attempts, so the other two pointers are set.
    const ArrayPresence expected[3] = {
        {false, true, true},
        {true, false, true},
        {true, true, false},
    };
    for (uint32_t failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        AlacDecoder* decoder = AlacDecoderCreate();
        // Armed after AlacDecoderCreate and disarmed right after the init, so that only
        // allocations made by AlacDecoderInit count towards the failing one.
        FailNthAllocation(failing);
        const int32_t status = AlacDecoderInit(*decoder, record.data(), uint32_t(record.size()));
        DisarmAllocationFailure();
        EXPECT_EQ(status, kAlacNoMemory);
        const ArrayPresence& want = expected[failing - 1];
        EXPECT_EQ(decoder->mixU != nullptr, want.mixU);
        EXPECT_EQ(decoder->mixV != nullptr, want.mixV);
        EXPECT_EQ(decoder->predictor != nullptr, want.predictor);
        AlacDecoderDestroy(decoder);  // frees exactly the arrays present
    }
}

}  // namespace
