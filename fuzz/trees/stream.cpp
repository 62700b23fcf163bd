// The stream target's tree mutation: MP4 and CAF trees (the container choice hands either on), under the 7 control bytes of StreamCase.h.
#include "TreeHooks.h"

namespace {

const TreeFormat* const kFormats[] = {&kCafTree, &kMp4Tree};
const TreeTarget kTarget{7, kFormats, sizeof kFormats / sizeof kFormats[0]};

}  // namespace

ZELKALAC_TREE_HOOKS(kTarget)
