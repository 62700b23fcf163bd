// The caf target's tree mutation: CAF trees, under the 7 control bytes of StreamCase.h (a file that is not CAF reads as MP4 boxes).
#include "TreeHooks.h"

namespace {

const TreeFormat* const kFormats[] = {&kCafTree, &kMp4Tree};
const TreeTarget kTarget{7, kFormats, sizeof kFormats / sizeof kFormats[0]};

}  // namespace

ZELKALAC_TREE_HOOKS(kTarget)
