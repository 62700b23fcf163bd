/*
 * Moves and header reads shared by the box walk; relative skips become absolute targets for
 * MoveTo, and an unknown position counts as failure there.
 */
#include "mp4/WalkState.h"

#include "host/PluginGlobals.h"

bool ReadChildHeader(const WalkState& state, uint64_t parentRemaining, ChildHeader* child) {
    child->size = ReadBE32(state.file);
    // On failure the four size bytes are already consumed.
    if (child->size < kBoxHeaderBytes || child->size > parentRemaining) return false;
    child->type = ReadTag(state.file);
    return true;
}

bool MoveTo(const WalkState& state, uint64_t position) {
    if (SeekOrReadForward(state.file, position) == 0) return true;
    if ((state.fileFlags & kFileFlagArriving) == 0) return false;
    // Reading can only go forward: from 100 to 160 it consumes 60 bytes, while a target behind
    // would wrap the unsigned difference.
    uint64_t current = FilePos(state.file);
    if (current == kNoPosition || current > position) return false;
    return ReadForward(state.file, position - current) == 0;
}

bool SkipForward(const WalkState& state, uint64_t count) {
    uint64_t current = FilePos(state.file);
    // Compared by subtraction, since current + count could wrap.
    if (current == kNoPosition || count > kNoPosition - current) return false;
    return MoveTo(state, current + count);
}

uint64_t BytesLeftInFile(const WalkState& state) {
    uint64_t end = hostServices->HostFilePosition(state.file, kPosFileEnd);
    if (end == kNoPosition) return kNoPosition;
    // An unknown position is all ones, so it gives 0.
    uint64_t current = FilePos(state.file);
    return current < end ? end - current : 0;
}

uint64_t FileLength(const WalkState& state) {
    return hostServices->HostFilePosition(state.file, kPosFileEnd);
}
