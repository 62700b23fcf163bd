// The 'moov' and 'trak' levels of the box walk.
#include "mp4/SoundEntry.h"
#include "mp4/WalkState.h"

namespace {

constexpr BoxTag kTrak = MakeTag("trak");
constexpr BoxTag kMdia = MakeTag("mdia");
constexpr BoxTag kTkhd = MakeTag("tkhd");
constexpr BoxTag kEdts = MakeTag("edts");
constexpr BoxTag kMvex = MakeTag("mvex");
constexpr BoxTag kMvhd = MakeTag("mvhd");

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
        } else if (child.type == kTkhd) {
            step = ReadFieldAfterTimes(state, child.size, &state.trackId);
        } else if (child.type == kEdts) {
            step = WalkEdts(state, child.size);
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
    state.trackId = 0;
    state.mediaTimescale = 0;
    state.edit = {false, 0, 0};
    WalkStep step = WalkTrackChildren(state, payload);
    if (step == WalkStep::kGoOn) {
        state.trackFound = true;
        Mp4Track& track = *state.track;
        track.fragments.trackId = state.trackId;
        track.index.mediaTimescale = state.mediaTimescale;
        track.index.sampleRate = CodecConfigSampleRate(track.configBytes, track.configSize);
        track.edit.edit = state.edit;
        return step;
    }
    if (step == WalkStep::kAbandon && start != kNoPosition && MoveTo(state, start + payload)) {
        return WalkStep::kGoOn;
    }
    return WalkStep::kFail;
}

}  // namespace

// An 'mvex' is read once the moov's track is known, since it may come
// before the track it describes.
WalkStep WalkMoov(WalkState& state, uint64_t payload) {
    state.trackFound = false;
    state.mvexStart = kNoPosition;
    const uint64_t start = FilePos(state.file);
    uint64_t remaining = payload;
    while (remaining != 0) {
        ChildHeader child;
        if (!ReadChildHeader(state, remaining, &child)) return WalkStep::kFail;
        WalkStep step = WalkStep::kGoOn;
        if (child.type == kTrak && !state.trackFound) {
            step = WalkTrak(state, child.size);
        } else if (child.type == kMvhd) {
            step = ReadFieldAfterTimes(state, child.size, &state.movieTimescale);
        } else if (child.type == kMvex) {
            state.mvexStart = FilePos(state.file);
            state.mvexPayload = child.size - kBoxHeaderBytes;
            if (!SkipForward(state, state.mvexPayload)) step = WalkStep::kFail;
        } else if (!SkipForward(state, child.size - kBoxHeaderBytes)) {
            step = WalkStep::kFail;
        }
        if (step != WalkStep::kGoOn) return WalkStep::kFail;
        remaining -= child.size;
    }
    if (!state.trackFound || state.mvexStart == kNoPosition) return WalkStep::kGoOn;
    if (start == kNoPosition) return WalkStep::kFail;
    state.moovEnd = start + payload;
    return ReadMovieExtends(state);
}
