// A track's edit list ('moov' → 'trak' → 'edts' → 'elst'): which of the
// track's sample frames are presented. The list is reduced to the one edit
// this plug-in honours, then turned into a played range of sample frames.
//
// What is honoured, and why:
// - Empty edits (media time -1) present nothing of the track: they delay
//   its start on a timeline and produce no output, as other players do.
// - One non-empty edit at rate 1 (leading and trailing empty edits aside):
//   its media time is the first frame played, even inside a packet (a cut
//   made without re-encoding keeps the whole packet that holds the cut);
//   its end is the last, when it ends before the media does by more than
//   one tick of the movie timescale (within one tick it is the writer's
//   rounding of the duration, which that timescale cannot state exactly).
// - Anything else plays the track unedited: several non-empty edits (a
//   track spliced from pieces: one played range cannot present pieces in
//   order, and of the other choices playing all of the media loses none of
//   what they present, where playing the first piece alone would drop the
//   others), a rate other than 1 (audio is not played faster, slower or
//   held), an edit that selects nothing of the media (zero duration, media
//   time at or beyond the media's end) and a list that is damaged (a count
//   that does not fit its box, an unknown version, a media time below -1).
//   A damaged edit never makes a playable file unplayable.
#pragma once

#include <cstdint>

#include "index/PacketIndex.h"

// The full box's version and flags and the entry count.
constexpr uint32_t kEditListHeaderBytes = 8;
// A media rate of 1.0 as the box stores it: 16.16 fixed point.
constexpr int32_t kEditRateOne = 0x10000;

// One entry, widened: version 0 stores the duration and media time in 32
// bits, version 1 in 64.
struct EditEntry {
    uint64_t segmentDuration;  // in the movie timescale ('mvhd')
    int64_t mediaTime;         // in the track's media timescale ('mdhd'); -1: an empty edit
    int32_t mediaRate;         // 16.16 fixed point
};

// The bytes of one entry of a version (12 or 20); 0 for a version that is
// neither 0 nor 1.
uint32_t EditEntryBytes(uint8_t version);
// Decodes one entry of the version (0 or 1) from EditEntryBytes(version)
// bytes.
EditEntry DecodeEditEntry(const uint8_t* bytes, uint8_t version);
// True when count entries of the version fit in payloadBytes of the box's
// payload, the version, flags and count included.
bool EditEntriesFit(uint8_t version, uint32_t count, uint64_t payloadBytes);

// The edit honoured, as the box states it: media time and duration in
// their own timescales, not yet in sample frames.
struct TrackEdit {
    bool present;  // false: the track plays unedited
    uint64_t mediaTime;
    uint64_t segmentDuration;
};

// The entries seen so far, reduced as they come.
struct EditScan {
    uint32_t nonEmpty;  // non-empty edits seen
    bool unusable;      // the list is damaged or asks for what is not honoured
    EditEntry chosen;   // the first non-empty edit
};

// Takes the next entry, in the list's order.
void AddEditEntry(EditScan& scan, const EditEntry& entry);
// True once no later entry can change the outcome (the track plays
// unedited): a reader may stop reading entries there.
bool EditScanDecided(const EditScan& scan);
// The edit honoured after the entries taken; not present when the track
// plays unedited.
TrackEdit EditOfScan(const EditScan& scan);
// Marks the list unusable (damaged): the track plays unedited.
void RejectEditList(EditScan& scan);

// The played sample frames [start, end) of the indexed frames; end
// kNoPosition: to the end of the media.
struct EditRange {
    uint64_t start;
    uint64_t end;
};

// What the edit plays, in sample frames of the media that `index` holds
// (its timescale and sample rate convert media times).
//
// The media time becomes a frame as the index turns media times into
// frames (FrameAtMediaTime). The end is the start plus the duration in
// frames, to the nearest, the frames a second being the sample rate (the
// media timescale when the rate is not known); a movie timescale of 0
// leaves the end open. mediaFrames is the media's length in frames, or
// kNoPosition when it is not known yet (a file still arriving in
// fragments): the end then stays where the edit puts it, as an absolute
// frame, and the range is worked out again once the length is known, since
// an end within one movie tick of the media's end is the writer's rounding
// and a start at or beyond the end selects nothing.
//
// Returns false when the edit leaves the track unedited (no edit, zero
// duration, a start at or beyond the known end, less than a frame); the
// range is then the whole media.
bool PlayedRangeOfEdit(const TrackEdit& edit, uint32_t movieTimescale, const PacketIndex& index,
                       uint64_t mediaFrames, EditRange* range);

// The track's edit and the timescale its duration counts in, kept until
// the media's length is known.
struct MovieEdit {
    TrackEdit edit;
    uint32_t movieTimescale;  // from 'mvhd', 0 when absent
};

// Frames after the played end within which the media's end makes it the
// writer's rounding (one movie tick, in whole frames); kNoPosition when the
// index's range is settled whatever the media's length turns out to be
// (no edit, or an edit that the length cannot change).
uint64_t EditEndSlack(const MovieEdit& movieEdit, const PacketIndex& index);

// Sets the index's played range from the edit, the media being the frames
// the index holds when mediaComplete, else not known yet.
void ApplyEdit(const MovieEdit& movieEdit, PacketIndex& index, bool mediaComplete);
