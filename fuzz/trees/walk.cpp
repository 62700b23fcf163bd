// The walk target's tree mutation: MP4 and CAF trees (a file that starts as CAF is walked as one), under the target's 5 control bytes (WalkFuzz.cpp).
#include "TreeMutator.h"

namespace {

const TreeFormat* const kFormats[] = {&kCafTree, &kMp4Tree};
const TreeTarget kTarget{5, kFormats, sizeof kFormats / sizeof kFormats[0]};

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return TreeMutate(kTarget, data, size, maxSize, seed);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2,
                                            size_t size2, uint8_t* out, size_t maxOutSize, unsigned seed) {
    return TreeCrossOver(kTarget, data1, size1, data2, size2, out, maxOutSize, seed);
}
