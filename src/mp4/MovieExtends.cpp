// What a fragmented track's description adds: the track ID in 'tkhd' that
// its fragments name, the timescales that turn the 'mehd' duration into
// sample frames, and the defaults of its 'trex' in the 'moov''s 'mvex'.
#include "mp4/WalkState.h"

namespace {

constexpr BoxTag kTrex = MakeTag("trex");
constexpr BoxTag kMehd = MakeTag("mehd");

constexpr uint32_t kFullBoxHeaderBytes = 4;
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

// The full box's version, then the times before the field that follows
// them; false when the box has no room for them and the field.
bool PassOverTimes(const WalkState& state, uint32_t* left, uint32_t fieldBytes) {
    if (*left < kFullBoxHeaderBytes) return false;
    const uint32_t timesBytes = (ReadBE32(state.file) >> 24) == 1 ? 16 : 8;
    *left -= kFullBoxHeaderBytes;
    if (*left < timesBytes + fieldBytes) return false;
    if (!SkipForward(state, timesBytes)) return false;
    *left -= timesBytes + fieldBytes;
    return true;
}

// duration units of `from` per second in units of `to` per second, or 0
// when either scale is missing or the result does not fit 64 bits.
uint64_t Rescale(uint64_t duration, uint32_t from, uint32_t to) {
    if (from == 0 || to == 0) return 0;
    const uint64_t whole = duration / from;
    if (whole > UINT64_MAX / to) return 0;
    const uint64_t scaled = whole * to;
    const uint64_t part = (duration % from) * to / from;
    return part > UINT64_MAX - scaled ? 0 : scaled + part;
}

// 'mehd': the duration of the whole fragmented movie, in movie time.
uint64_t ReadMovieDuration(const WalkState& state, uint32_t* left) {
    if (*left < kFullBoxHeaderBytes) return 0;
    const bool wide = (ReadBE32(state.file) >> 24) == 1;
    *left -= kFullBoxHeaderBytes;
    const uint32_t bytes = wide ? 8 : 4;
    if (*left < bytes) return 0;
    *left -= bytes;
    uint64_t duration = ReadBE32(state.file);
    if (wide) duration = (duration << 32) | ReadBE32(state.file);
    return duration;
}

}  // namespace

WalkStep ReadFieldAfterTimes(WalkState& state, uint32_t size, uint32_t* field) {
    uint32_t left = size - kBoxHeaderBytes;
    const uint64_t start = FilePos(state.file);
    *field = 0;
    if (PassOverTimes(state, &left, 4)) {
        *field = ReadBE32(state.file);
    } else if (start != kNoPosition) {
        return MoveTo(state, start + size - kBoxHeaderBytes) ? WalkStep::kGoOn : WalkStep::kFail;
    }
    return SkipForward(state, left) ? WalkStep::kGoOn : WalkStep::kFail;
}

// A track without its own 'trex' takes its only sample description and
// leaves the rest to each fragment's header.
WalkStep ReadMovieExtends(WalkState& state) {
    FragmentTrack& fragments = state.track->fragments;
    fragments = FragmentTrack{fragments.trackId, 1, 0, 0, 0, 0, true, true};
    if (!MoveTo(state, state.mvexStart)) return WalkStep::kFail;
    uint32_t remaining = state.mvexPayload;
    while (remaining != 0) {
        ChildHeader child;
        if (!ReadChildHeader(state, remaining, &child)) return WalkStep::kFail;
        uint32_t left = child.size - kBoxHeaderBytes;
        if (child.type == kMehd) {
            // Into sample frames as the packets' durations are (see StreamRecord).
            const PacketIndex& index = state.track->index;
            const uint32_t frameRate = index.sampleRate != 0 ? index.sampleRate : index.mediaTimescale;
            fragments.declaredFrames =
                Rescale(ReadMovieDuration(state, &left), state.movieTimescale, frameRate);
        } else if (child.type == kTrex && left >= kTrexPayloadBytes) {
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
