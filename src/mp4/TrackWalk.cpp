// The top level of the box walk: the file's first test, the loop over
// top-level boxes and the rules that end the walk after a 'moov'.
#include "mp4/TrackWalk.h"

#include "host/PluginGlobals.h"
#include "index/IndexAppend.h"
#include "index/PacketIndex.h"
#include "mp4/FragmentScan.h"
#include "mp4/TableIndex.h"
#include "mp4/WalkState.h"

namespace {

constexpr BoxTag kFtyp = MakeTag("ftyp");
constexpr BoxTag kMoov = MakeTag("moov");
constexpr BoxTag kMdat = MakeTag("mdat");

constexpr uint32_t kFirstTestBytes = 12;
constexpr uint32_t kLongSizeHeaderBytes = 16;

// How the top-level loop ends: an error code, or success with the place
// of the first packet.
struct WalkEnd {
    uint32_t error;
    FirstPacketCase firstPacket;
};

constexpr WalkEnd Failed(uint32_t error) { return {error, FirstPacketCase::kHere}; }
constexpr WalkEnd Found(FirstPacketCase place) { return {kHostOk, place}; }

struct TopBox {
    BoxTag type;
    int64_t payload;  // negative for a box shorter than its header
};

bool StartsWithFtyp(HostFile file) {
    uint8_t bytes[kFirstTestBytes] = {};
    if (hostServices->HostReadFile(file, bytes, kFirstTestBytes) != kFirstTestBytes) return false;
    BoxTag type = (uint32_t(bytes[4]) << 24) | (uint32_t(bytes[5]) << 16) | (uint32_t(bytes[6]) << 8) |
                  uint32_t(bytes[7]);
    return type == kFtyp;
}

// Sizes are unsigned in the file; the payload is signed so that a size
// below the header's own length shows as negative.
TopBox ReadTopBoxHeader(HostFile file, uint32_t size) {
    TopBox box{ReadTag(file), int64_t(size) - kBoxHeaderBytes};
    if (size == 1) {
        uint8_t bytes[8];
        ReadBytes(file, sizeof bytes, bytes);
        uint64_t length = 0;
        for (uint8_t byte : bytes) length = (length << 8) | byte;
        box.payload = int64_t(length - kLongSizeHeaderBytes);
    }
    return box;
}

// The brands are read while four bytes of the payload remain; what is left
// over after them is skipped, so the next box is read at its start.
bool PassOverFtyp(const WalkState& state, uint64_t payload) {
    if (payload < 8) return SkipForward(state, payload);
    ReadTag(state.file);   // major brand
    ReadBE32(state.file);  // minor version
    uint64_t remaining = payload - 8;
    while (remaining >= 4) {
        // A size that outruns the file ends in the skip below, not in reads
        // of nothing: at the end the host reports, or, for a source that
        // cannot tell its end, at the first read that does not move it.
        if (hostServices->HostFileAtEnd(state.file) != 0) break;
        const uint64_t before = FilePos(state.file);
        ReadBE32(state.file);  // compatible brand
        if (before != kNoPosition && FilePos(state.file) != before + 4) break;
        remaining -= 4;
    }
    return SkipForward(state, remaining);
}

// An 'mdat' before the track: remembered so that a track without chunk
// offsets can start there.
bool PassOverMdat(WalkState& state, uint64_t payload) {
    state.mediaDataSeen = true;
    if (payload == 0) return true;
    state.mediaDataPosition = FilePos(state.file);
    return SkipForward(state, payload);
}

// After a 'moov': ends the walk, or (no chunk offsets and no 'mdat' yet)
// sends the loop on to find one.
bool EndsAfterMoov(const WalkState& state, WalkEnd* end) {
    // NOLINTNEXTLINE(bugprone-branch-clone): two failures, each decided in its turn
    if (!state.trackFound) {
        *end = Failed(kHostErrorFileFormat);
    } else if (state.track->fragments.present && state.track->sampleCount == 0) {
        *end = Found(FirstPacketCase::kFragment);
    } else if (state.track->chunkCount != 0) {
        *end = Found(FirstPacketCase::kChunkOffset);
    } else if (!state.mediaDataSeen) {
        return false;
    } else if (state.mediaDataPosition == kNoPosition) {
        *end = Failed(kHostErrorFileFormat);
    } else {
        *end = Found(FirstPacketCase::kRememberedMdat);
    }
    return true;
}

WalkEnd WalkTopLevel(WalkState& state) {
    for (;;) {
        uint32_t size = ReadBE32(state.file);
        if (hostServices->HostFileAtEnd(state.file) != 0) return Failed(kHostErrorFileFormat);
        TopBox box = ReadTopBoxHeader(state.file, size);
        if (box.payload < 0) return Failed(kHostErrorFileFormat);
        uint64_t payload = uint64_t(box.payload);
        bool positioned = true;
        if (box.type == kMdat) {
            if (state.trackFound) {
                state.mediaDataPosition = FilePos(state.file);
                return Found(FirstPacketCase::kHere);
            }
            if ((state.fileFlags & kFileFlagArriving) != 0) return Failed(kHostErrorMediaFirst);
            positioned = PassOverMdat(state, payload);
        } else if (box.type == kMoov) {
            if (WalkMoov(state, payload) != WalkStep::kGoOn) return Failed(kHostErrorFileFormat);
            WalkEnd end;
            if (EndsAfterMoov(state, &end)) return end;
        } else if (box.type == kFtyp) {
            positioned = PassOverFtyp(state, payload);
        } else {
            positioned = SkipForward(state, payload);
        }
        // The boxes after one that cannot be passed over cannot be found.
        if (!positioned) return Failed(kHostErrorFileFormat);
    }
}

// Packets the 'moov' lists without chunk offsets lie back to back from the
// media data found by the walk.
uint64_t FirstPacketWithoutChunks(const WalkState& state, FirstPacketCase place) {
    if (place == FirstPacketCase::kRememberedMdat || place == FirstPacketCase::kHere) {
        return state.mediaDataPosition;
    }
    return 0;
}

// The fragments of a complete file are found from its first box on, so that
// one placed before the 'moov' is not missed; those of a file still arriving
// follow its 'moov'.
uint32_t IndexPackets(WalkState& state, FirstPacketCase place, uint64_t* firstChunkOffset) {
    Mp4Track& track = *state.track;
    *firstChunkOffset = track.chunkCount != 0 ? track.chunkOffsets[0] : kNoPosition;
    const bool indexed = BuildIndexFromTables(track, FirstPacketWithoutChunks(state, place));
    ReleaseWalkTables(track);
    if (!indexed) return kHostErrorFileFormat;
    if (track.fragments.present) {
        const bool arriving = (state.fileFlags & kFileFlagArriving) != 0;
        track.fragments.nextBox = arriving ? state.moovEnd : 0;
        ExtendFragmentIndex(state.file, track.fragments, track.index);
        // A stream that would end early for want of memory is not made at all.
        if (track.fragments.outOfMemory) return kHostErrorFileFormat;
        if (!arriving && track.index.packetCount == 0) return kHostErrorFileFormat;
    }
    if (!track.fragments.open) FitIndexToSize(track.index);
    // The media's end is known once no more fragments may come.
    track.edit.movieTimescale = state.movieTimescale;
    ApplyEdit(track.edit, track.index, !track.fragments.open);
    return kHostOk;
}

}  // namespace

uint32_t WalkTrack(HostFile file, uint32_t fileFlags, Mp4Track* track, FirstPacketPlace* place) {
    // The walk reads the file from its first byte: a file that cannot be
    // taken back there after the first test is refused with the rest.
    if (!StartsWithFtyp(file) || hostServices->HostSeekFile(file, 0) == 0) return kHostErrorFileFormat;
    WalkState state{file, fileFlags,   track, false, false, kNoPosition,  0,
                    0,    kNoPosition, 0,     0,     0,     {false, 0, 0}};
    WalkEnd end = WalkTopLevel(state);
    if (end.error == kHostOk) end.error = IndexPackets(state, end.firstPacket, &place->firstChunkOffset);
    place->firstPacket = end.firstPacket;
    place->mediaDataPosition = state.mediaDataPosition;
    return end.error;
}
