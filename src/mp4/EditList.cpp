#include "mp4/EditList.h"

#include <cstddef>

#include "source/BlockReader.h"

namespace {

constexpr uint32_t kVersion0EntryBytes = 12;
constexpr uint32_t kVersion1EntryBytes = 20;

// value * to / from, to the nearest whole; value / from and the remainder
// are scaled apart so that nothing wraps (remainder * to < 2^64), and a
// result beyond 64 bits saturates. from is not 0.
uint64_t ScaleNearest(uint64_t value, uint32_t from, uint32_t to) {
    const uint64_t whole = value / from;
    const uint64_t part = ((value % from) * to + from / 2) / from;
    if (to != 0 && whole > (UINT64_MAX - part) / to) return UINT64_MAX;
    return whole * to + part;
}

uint32_t FramesPerSecond(const PacketIndex& index) {
    return index.sampleRate != 0 ? index.sampleRate : index.mediaTimescale;
}

}  // namespace

uint32_t EditEntryBytes(uint8_t version) {
    if (version == 0) return kVersion0EntryBytes;
    if (version == 1) return kVersion1EntryBytes;
    return 0;
}

EditEntry DecodeEditEntry(const uint8_t* bytes, uint8_t version) {
    EditEntry entry{};
    if (version == 1) {
        entry.segmentDuration = BE64At(bytes);
        entry.mediaTime = int64_t(BE64At(bytes + 8));
        entry.mediaRate = int32_t(BE32At(bytes + 16));
    } else {
        entry.segmentDuration = BE32At(bytes);
        entry.mediaTime = int32_t(BE32At(bytes + 4));
        entry.mediaRate = int32_t(BE32At(bytes + 8));
    }
    return entry;
}

bool EditEntriesFit(uint8_t version, uint32_t count, uint64_t payloadBytes) {
    const uint32_t entryBytes = EditEntryBytes(version);
    if (entryBytes == 0 || payloadBytes < kEditListHeaderBytes) return false;
    return uint64_t(count) * entryBytes <= payloadBytes - kEditListHeaderBytes;
}

void AddEditEntry(EditScan& scan, const EditEntry& entry) {
    if (scan.unusable) return;
    // An empty edit presents nothing of the track wherever it lies; its
    // rate means nothing.
    if (entry.mediaTime == -1) return;
    if (entry.mediaTime < -1) {
        scan.unusable = true;
        return;
    }
    if (++scan.nonEmpty > 1 || entry.mediaRate != kEditRateOne) {
        scan.unusable = true;
        return;
    }
    scan.chosen = entry;
}

bool EditScanDecided(const EditScan& scan) { return scan.unusable; }

TrackEdit EditOfScan(const EditScan& scan) {
    if (scan.unusable || scan.nonEmpty != 1) return {false, 0, 0};
    return {true, uint64_t(scan.chosen.mediaTime), scan.chosen.segmentDuration};
}

void RejectEditList(EditScan& scan) { scan.unusable = true; }


bool PlayedRangeOfEdit(const TrackEdit& edit, uint32_t movieTimescale, const PacketIndex& index,
                       uint64_t mediaFrames, EditRange* range) {
    *range = {0, kNoPosition};
    if (!edit.present || edit.segmentDuration == 0) return false;
    const uint64_t start = FrameAtMediaTime(index, edit.mediaTime);
    if (start >= mediaFrames) return false;
    uint64_t end = kNoPosition;
    const uint32_t framesPerSecond = FramesPerSecond(index);
    if (movieTimescale != 0 && framesPerSecond != 0) {
        const uint64_t frames = ScaleNearest(edit.segmentDuration, movieTimescale, framesPerSecond);
        if (frames == 0) return false;
        end = frames < kNoPosition - start ? start + frames : kNoPosition;
        // Within one tick of the media's end (or past it): the writer's
        // rounding, so the media plays to its end. x > rate / scale holds
        // for a whole x exactly when x > floor(rate / scale).
        const uint64_t tick = framesPerSecond / movieTimescale;
        if (mediaFrames != kNoPosition && (end >= mediaFrames || mediaFrames - end <= tick)) {
            end = kNoPosition;
        }
    }
    *range = {start, end};
    return true;
}

uint64_t EditEndSlack(const MovieEdit& movieEdit, const PacketIndex& index) {
    if (!movieEdit.edit.present) return kNoPosition;
    const uint32_t framesPerSecond = FramesPerSecond(index);
    if (movieEdit.movieTimescale == 0 || framesPerSecond == 0) return 0;
    return framesPerSecond / movieEdit.movieTimescale;
}

void ApplyEdit(const MovieEdit& movieEdit, PacketIndex& index, bool mediaComplete) {
    EditRange range{0, kNoPosition};
    PlayedRangeOfEdit(movieEdit.edit, movieEdit.movieTimescale, index,
                      mediaComplete ? index.indexedFrames : kNoPosition, &range);
    index.playedStart = range.start;
    index.playedEnd = range.end;
}
