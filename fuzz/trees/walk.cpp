// The walk target's tree mutation: MP4 and CAF trees (a file that starts as CAF is walked as one), under the target's 5 control bytes (WalkFuzz.cpp).
#include "TreeHooks.h"

namespace {

const TreeFormat* const kFormats[] = {&kCafTree, &kMp4Tree};
const TreeTarget kTarget{5, kFormats, sizeof kFormats / sizeof kFormats[0]};

}  // namespace

ZELKALAC_TREE_HOOKS(kTarget)
