// The 'mdia', 'minf' and 'stbl' levels of the box walk.
#include "mp4/WalkState.h"

namespace {

constexpr BoxTag kMdhd = MakeTag("mdhd");
constexpr BoxTag kHdlr = MakeTag("hdlr");
constexpr BoxTag kMinf = MakeTag("minf");
constexpr BoxTag kStbl = MakeTag("stbl");
constexpr BoxTag kStsd = MakeTag("stsd");
constexpr BoxTag kStts = MakeTag("stts");
constexpr BoxTag kStsc = MakeTag("stsc");
constexpr BoxTag kStsz = MakeTag("stsz");
constexpr BoxTag kStco = MakeTag("stco");
constexpr BoxTag kCo64 = MakeTag("co64");

// The child's header has already been read, so only its payload is passed over; skipping
// child.size would overrun into the next sibling.
WalkStep SkipChild(const WalkState& state, const ChildHeader& child) {
    return SkipForward(state, child.size - kBoxHeaderBytes) ? WalkStep::kGoOn : WalkStep::kFail;
}

// Readers and nested walks take the child's full size, header included, and each must leave the
// file at that child's end, since the next header is read from there.
WalkStep WalkMdiaChild(WalkState& state, const ChildHeader& child) {
    if (child.type == kMdhd) return ReadFieldAfterTimes(state, child.size, &state.mediaTimescale);
    if (child.type == kHdlr) return SkipChild(state, child);
    if (child.type == kMinf) return WalkMinf(state, child.size);
    return WalkStep::kAbandon;
}

// Tables are handled in whatever order the file holds them, so no reader can count on another
// having run first.
WalkStep WalkStblChild(WalkState& state, const ChildHeader& child) {
    switch (child.type) {
        case kStsd: return ReadSampleDescription(state, child.size);
        case kStts: return ReadTimeToSample(state, child.size);
        case kStsc: return ReadSampleToChunk(state, child.size);
        case kStsz: return ReadSampleSizes(state, child.size);
        case kStco: return ReadChunkOffsets(state, child.size);
        case kCo64: return ReadChunkOffsets64(state, child.size);
        // Boxes such as 'stss' or 'ctts' are passed over here, whereas an unlisted child of 'mdia'
        // abandons the walk.
        default: return SkipChild(state, child);
    }
}

}  // namespace

// Only 'mdhd', 'hdlr' and 'minf' belong in a usable track's 'mdia'.
WalkStep WalkMdia(WalkState& state, uint32_t size) {
    // size must be at least kBoxHeaderBytes, or this unsigned subtraction wraps.
    uint32_t remaining = size - kBoxHeaderBytes;
    while (remaining != 0) {
        ChildHeader child;
        if (!ReadChildHeader(state, remaining, &child)) return WalkStep::kAbandon;
        WalkStep step = WalkMdiaChild(state, child);
        // Any other result goes up unchanged, so a kAbandon or kFail from deep inside 'stbl' ends
        // every level above it.
        if (step != WalkStep::kGoOn) return step;
        remaining -= child.size;
    }
    return WalkStep::kGoOn;
}

// The 'minf' ends with its 'stbl': whatever follows it is skipped unread.
WalkStep WalkMinf(WalkState& state, uint32_t size) {
    uint32_t remaining = size - kBoxHeaderBytes;
    while (remaining != 0) {
        ChildHeader child;
        if (!ReadChildHeader(state, remaining, &child)) return WalkStep::kAbandon;
        if (child.type != kStbl) {
            if (SkipChild(state, child) != WalkStep::kGoOn) return WalkStep::kFail;
            remaining -= child.size;
            continue;
        }
        WalkStep step = WalkStbl(state, child.size);
        if (step != WalkStep::kGoOn) return step;
        // With 500 bytes remaining and an 'stbl' of 460, the last 40 are skipped, which leaves the
        // file at the next child of 'mdia'.
        if (child.size < remaining && !SkipForward(state, remaining - child.size)) return WalkStep::kFail;
        return WalkStep::kGoOn;
    }
    // An empty 'minf' ends here too, as the loop never runs.
    return WalkStep::kAbandon;  // no 'stbl'
}

WalkStep WalkStbl(WalkState& state, uint32_t size) {
    uint32_t remaining = size - kBoxHeaderBytes;
    while (remaining != 0) {
        ChildHeader child;
        if (!ReadChildHeader(state, remaining, &child)) return WalkStep::kAbandon;
        WalkStep step = WalkStblChild(state, child);
        if (step != WalkStep::kGoOn) return step;
        remaining -= child.size;
    }
    // Reached once the children fill the box exactly; an empty 'stbl' also gets here, so kGoOn
    // does not prove that any table was read.
    return WalkStep::kGoOn;
}
