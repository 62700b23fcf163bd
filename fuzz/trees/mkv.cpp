// The mkv target's tree mutation: EBML element trees, under the 7 control bytes of StreamCase.h.
#include "TreeHooks.h"

namespace {

const TreeFormat* const kFormats[] = {&kEbmlTree};
const TreeTarget kTarget{7, kFormats, sizeof kFormats / sizeof kFormats[0]};

}  // namespace

ZELKALAC_TREE_HOOKS(kTarget)
