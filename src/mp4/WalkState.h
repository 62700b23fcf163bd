// State and helpers shared by the levels of the box walk. Each level reads
// its children against a count of payload bytes not yet consumed; a child
// that does not fit that count is malformed.
//
// Results: a box's walk gives a WalkStep, a helper a bool (true: done); the
// reader's edge (Mp4Reader.h) turns the walk's end into a host error code.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "mp4/EditList.h"
#include "mp4/Mp4Track.h"
#include "source/FilePrimitives.h"

// Outcome of walking one box inside 'moov'.
enum class WalkStep {
    kGoOn,     // the box was consumed; the parent reads its next child
    kAbandon,  // the track is unusable; the 'trak' walk moves to the track's end
    kFail,     // the file cannot be trusted or memory ran out: the walk ends with 41
};

struct WalkState {
    HostFile file;
    uint32_t fileFlags;  // HostFileFlags, read once
    Mp4Track* track;
    bool trackFound;             // a 'trak' of the current 'moov' was walked to its end
    bool mediaDataSeen;          // an 'mdat' came before the track
    uint64_t mediaDataPosition;  // payload of the last non-empty such 'mdat', or all ones
    uint32_t trackId;            // from the 'tkhd' of the track being walked
    uint64_t moovEnd;            // first byte after the last 'moov' walked
    uint64_t mvexStart;          // payload of the current 'moov''s 'mvex', all ones when none
    uint32_t mvexPayload;
    uint32_t movieTimescale;  // from 'mvhd', 0 when absent
    uint32_t mediaTimescale;  // from the 'mdhd' of the track being walked, 0 when absent
    TrackEdit edit;           // from the 'elst' of the track being walked
};

struct ChildHeader {
    uint32_t size;
    BoxTag type;
};

// Smallest box: its own 8-byte header. Sizes 0 and 1 (to the end of the
// file, 64-bit length) are not allowed below the top level either.
constexpr uint32_t kBoxHeaderBytes = 8;

// Reads a child's size and, when it fits, its type. False when the size is
// below 8 or larger than the parent's remaining bytes: the type is then
// not read.
bool ReadChildHeader(const WalkState& state, uint64_t parentRemaining, ChildHeader* child);

// Moves the file to an absolute position, forward only where the host
// cannot seek. A file that is still arriving is read through to the
// position, since its reads wait for the data while its seeks refuse what
// has not arrived yet.
bool MoveTo(const WalkState& state, uint64_t position);
bool SkipForward(const WalkState& state, uint64_t count);

// Bytes between the read position and the end of the file; all ones when
// the host does not know the end.
uint64_t BytesLeftInFile(const WalkState& state);
// The file's length; all ones when the host does not know it.
uint64_t FileLength(const WalkState& state);

// The 'moov' walk: kGoOn or kFail.
WalkStep WalkMoov(WalkState& state, uint64_t payload);
// The 32-bit field that follows a full box's version and flags and two
// times of 4 bytes (version 0) or 8 (version 1): the timescale of 'mvhd' and
// 'mdhd', the track ID of 'tkhd'. 0 when the box is too short for it.
WalkStep ReadFieldAfterTimes(WalkState& state, uint32_t size, uint32_t* field);
// After a 'moov' that gave a track and held an 'mvex': the track's 'trex'
// defaults, the file left at the end of the 'moov'. kGoOn or kFail.
WalkStep ReadMovieExtends(WalkState& state);

// The walks below 'trak', given the size of the box whose header was just read.
// 'edts': the edit of its 'elst' into state.edit, unedited when the list
// is damaged; kGoOn, or kFail when the file cannot be moved past the box.
WalkStep WalkEdts(WalkState& state, uint32_t size);
WalkStep WalkMdia(WalkState& state, uint32_t size);
WalkStep WalkMinf(WalkState& state, uint32_t size);
WalkStep WalkStbl(WalkState& state, uint32_t size);

// The tables of 'stbl', given the size of the box whose header was just
// read. Each leaves the file at the box's end.
WalkStep ReadSampleDescription(WalkState& state, uint32_t size);
WalkStep ReadTimeToSample(WalkState& state, uint32_t size);
WalkStep ReadSampleToChunk(WalkState& state, uint32_t size);
WalkStep ReadSampleSizes(WalkState& state, uint32_t size);
WalkStep ReadChunkOffsets(WalkState& state, uint32_t size);
WalkStep ReadChunkOffsets64(WalkState& state, uint32_t size);
