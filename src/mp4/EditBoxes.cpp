// The 'edts' box of a track and its 'elst': the edit the track is played
// with (EditList.h). An edit list that cannot be read leaves the track
// unedited and the walk goes on after the 'edts': an edit is never a
// reason to refuse a track.
#include "mp4/EditList.h"
#include "mp4/WalkState.h"
#include "source/BlockReader.h"

namespace {

constexpr BoxTag kElst = MakeTag("elst");

// Entries are read through a small block: a list holds one or two of them
// (an empty edit, then the edit), and a damaged count is bounded by the
// box's own size.
constexpr uint32_t kEditBlockBytes = 240;

// The entries of an 'elst' whose payload (version, flags, count, entries)
// is the next payloadBytes of the file. Reading stops once the outcome is
// decided; a list the file does not deliver whole is unedited.
TrackEdit ReadEditList(const WalkState& state, uint32_t payloadBytes) {
    uint8_t block[kEditBlockBytes];
    BlockReader reader = StartBlockReader(state.file, payloadBytes, block, sizeof block);
    const uint8_t* header = TakeBlockBytes(reader, kEditListHeaderBytes);
    if (header == nullptr) return {false, 0, 0};
    const uint8_t version = header[0];
    const uint32_t count = BE32At(header + 4);
    if (!EditEntriesFit(version, count, payloadBytes)) return {false, 0, 0};
    EditScan scan{};
    const uint32_t entryBytes = EditEntryBytes(version);
    for (uint32_t e = 0; e < count && !EditScanDecided(scan); ++e) {
        const uint8_t* entry = TakeBlockBytes(reader, entryBytes);
        if (entry == nullptr) {
            RejectEditList(scan);
            break;
        }
        AddEditEntry(scan, DecodeEditEntry(entry, version));
    }
    return EditOfScan(scan);
}

}  // namespace

// The first 'elst' gives the edit; other children are passed over. The
// file is left at the end of the 'edts' however its children read.
WalkStep WalkEdts(WalkState& state, uint32_t size) {
    const uint64_t start = FilePos(state.file);
    const uint32_t payload = size - kBoxHeaderBytes;
    state.edit = {false, 0, 0};
    uint32_t remaining = payload;
    bool listRead = false;
    while (remaining != 0) {
        ChildHeader child;
        if (!ReadChildHeader(state, remaining, &child)) break;
        if (child.type == kElst && !listRead) {
            const uint64_t childStart = FilePos(state.file);
            state.edit = ReadEditList(state, child.size - kBoxHeaderBytes);
            listRead = true;
            if (childStart == kNoPosition || !MoveTo(state, childStart + child.size - kBoxHeaderBytes)) break;
        } else if (!SkipForward(state, child.size - kBoxHeaderBytes)) {
            break;
        }
        remaining -= child.size;
    }
    if (remaining == 0) return WalkStep::kGoOn;
    // The children did not fit the box, or the file could not be moved:
    // what was read of them is not trusted, and the walk goes on after it.
    state.edit = {false, 0, 0};
    if (start != kNoPosition && MoveTo(state, start + payload)) return WalkStep::kGoOn;
    return WalkStep::kFail;
}
