// The 'moov' and 'trak' levels of the box walk.
#include "mp4/WalkState.h"

namespace {

constexpr BoxTag kTrak = MakeTag("trak");
constexpr BoxTag kMdia = MakeTag("mdia");

// Walks a track's children. kAbandon leaves the file anywhere inside the
// track; the caller moves it to the track's end.
WalkStep WalkTrackChildren(WalkState& state, uint32_t payload) {
    uint32_t remaining = payload;
    while (remaining != 0) {
        ChildHeader child;
        if (!ReadChildHeader(state, remaining, &child)) return WalkStep::kAbandon;
        WalkStep step = WalkStep::kGoOn;
        if (child.type == kMdia) {
            step = WalkMdia(state, child.size);
        } else if (!SkipForward(state, child.size - kBoxHeaderBytes)) {
            step = WalkStep::kFail;
        }
        if (step != WalkStep::kGoOn) return step;
        remaining -= child.size;
    }
    return WalkStep::kGoOn;
}

// The track's end is worked out in 64 bits, so a track beyond 4 GiB is
// abandoned to its real end.
WalkStep WalkTrak(WalkState& state, uint32_t size) {
    uint64_t start = FilePos(state.file);
    uint32_t payload = size - kBoxHeaderBytes;
    WalkStep step = WalkTrackChildren(state, payload);
    if (step == WalkStep::kGoOn) {
        state.trackFound = true;
        return step;
    }
    if (step == WalkStep::kAbandon && start != kPositionUnavailable && MoveTo(state, start + payload)) {
        return WalkStep::kGoOn;
    }
    return WalkStep::kFail;
}

}  // namespace

WalkStep WalkMoov(WalkState& state, uint64_t payload) {
    state.trackFound = false;
    uint64_t remaining = payload;
    while (remaining != 0) {
        ChildHeader child;
        if (!ReadChildHeader(state, remaining, &child)) return WalkStep::kFail;
        WalkStep step = WalkStep::kGoOn;
        if (child.type == kTrak && !state.trackFound) {
            step = WalkTrak(state, child.size);
        } else if (!SkipForward(state, child.size - kBoxHeaderBytes)) {
            step = WalkStep::kFail;
        }
        if (step != WalkStep::kGoOn) return WalkStep::kFail;
        remaining -= child.size;
    }
    return WalkStep::kGoOn;
}
