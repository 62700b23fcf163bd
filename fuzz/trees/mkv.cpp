// The mkv target's tree mutation: EBML element trees, under the 7 control bytes of StreamCase.h.
#include "TreeMutator.h"

namespace {

const TreeFormat* const kFormats[] = {&kEbmlTree};
const TreeTarget kTarget{7, kFormats, sizeof kFormats / sizeof kFormats[0]};

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return TreeMutate(kTarget, data, size, maxSize, seed);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2,
                                            size_t size2, uint8_t* out, size_t maxOutSize, unsigned seed) {
    return TreeCrossOver(kTarget, data1, size1, data2, size2, out, maxOutSize, seed);
}
