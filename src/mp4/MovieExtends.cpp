// What a fragmented track's description adds: the track ID in 'tkhd' that
// its fragments name, and the defaults of its 'trex' in the 'moov''s 'mvex'.
#include "mp4/WalkState.h"

namespace {

constexpr BoxTag kTrex = MakeTag("trex");

// Full-box header, then creation and modification times of 4 bytes each
// (version 0) or 8 (version 1), then the track ID.
constexpr uint32_t kFullBoxHeaderBytes = 4;
constexpr uint32_t kTrackIdBytes = 4;
// Full-box header, track ID, description index, duration, size, flags.
constexpr uint32_t kTrexPayloadBytes = 24;

struct TrackDefaults {
    uint32_t trackId;
    uint32_t description;
    uint32_t duration;
    uint32_t size;
};

TrackDefaults ReadTrex(const WalkState& state) {
    ReadBE32(state.file);  // version and flags
    TrackDefaults defaults{};
    defaults.trackId = ReadBE32(state.file);
    defaults.description = ReadBE32(state.file);
    defaults.duration = ReadBE32(state.file);
    defaults.size = ReadBE32(state.file);
    ReadBE32(state.file);  // default sample flags
    return defaults;
}

}  // namespace

WalkStep ReadTrackHeader(WalkState& state, uint32_t size) {
    const uint32_t payload = size - kBoxHeaderBytes;
    if (payload < kFullBoxHeaderBytes) return SkipForward(state, payload) ? WalkStep::kGoOn : WalkStep::kFail;
    const uint32_t timesBytes = (ReadBE32(state.file) >> 24) == 1 ? 16 : 8;
    uint32_t left = payload - kFullBoxHeaderBytes;
    if (left >= timesBytes + kTrackIdBytes) {
        if (!SkipForward(state, timesBytes)) return WalkStep::kFail;
        state.trackId = ReadBE32(state.file);
        left -= timesBytes + kTrackIdBytes;
    }
    return SkipForward(state, left) ? WalkStep::kGoOn : WalkStep::kFail;
}

// A track without its own 'trex' takes its only sample description and
// leaves the rest to each fragment's header.
WalkStep ReadMovieExtends(WalkState& state) {
    FragmentTrack& fragments = state.record->fragments;
    fragments = FragmentTrack{fragments.trackId, 1, 0, 0, 0, 0, true, true};
    if (!MoveTo(state, state.mvexStart)) return WalkStep::kFail;
    uint32_t remaining = state.mvexPayload;
    while (remaining != 0) {
        ChildHeader child;
        if (!ReadChildHeader(state, remaining, &child)) return WalkStep::kFail;
        uint32_t left = child.size - kBoxHeaderBytes;
        if (child.type == kTrex && left >= kTrexPayloadBytes) {
            const TrackDefaults defaults = ReadTrex(state);
            left -= kTrexPayloadBytes;
            if (defaults.trackId == fragments.trackId) {
                fragments.defaultDescription = defaults.description;
                fragments.defaultDuration = defaults.duration;
                fragments.defaultSize = defaults.size;
            }
        }
        if (!SkipForward(state, left)) return WalkStep::kFail;
        remaining -= child.size;
    }
    return MoveTo(state, state.moovEnd) ? WalkStep::kGoOn : WalkStep::kFail;
}
