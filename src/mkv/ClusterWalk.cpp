#include "mkv/ClusterWalk.h"

#include "mkv/Ebml.h"

namespace {

enum class BlockParse { kOurs, kOther, kDamaged };

// The end of an element of known size, or false when it would pass 2^64.
bool ElementEnd(const ElementHead& head, uint64_t* end) {
    if (head.size == kUnknownElementSize || head.size > kUnknownElementSize - 1 - head.dataStart)
        return false;
    *end = head.dataStart + head.size;
    return true;
}

bool Fits(uint64_t end, uint64_t limit) { return limit == kUnknownElementSize || end <= limit; }

// A lace size of the Xiph kind: bytes added up, 255 meaning another follows.
bool TakeXiphSize(ElementReader& reader, uint64_t* size) {
    uint64_t total = 0;
    for (;;) {
        const uint8_t* byte = TakeElementBytes(reader, 1);
        if (byte == nullptr) return false;
        total += *byte;
        if (*byte != 255) break;
    }
    *size = total;
    return true;
}

// A variable-length integer with its marker removed, and its length.
bool TakeVintValue(ElementReader& reader, uint64_t* value, uint32_t* length) {
    const uint8_t* first = TakeElementBytes(reader, 1);
    if (first == nullptr) return false;
    uint8_t bytes[8] = {*first};
    *length = VintLength(bytes[0]);
    if (*length == 0) return false;
    if (*length > 1) {
        const uint8_t* rest = TakeElementBytes(reader, *length - 1);
        if (rest == nullptr) return false;
        for (uint32_t i = 1; i < *length; ++i) bytes[i] = rest[i - 1];
    }
    bool allOnes = false;
    *value = VintValue(bytes, *length, &allOnes);
    return true;
}

// The frame sizes of a laced block, from its lacing head; the frames take
// `data` bytes after that head. Sizes that do not fit are damage, and so is
// an empty frame (no ALAC frame is empty).
bool TakeLacing(ElementReader& reader, uint32_t lacing, uint64_t blockEnd, AudioBlock* block) {
    const uint8_t* countByte = TakeElementBytes(reader, 1);
    if (countByte == nullptr) return false;
    const uint32_t count = uint32_t(*countByte) + 1;
    uint64_t sizes[kMaxFramesPerBlock];
    uint64_t sum = 0;
    if (lacing != 2) {  // Xiph (1) or EBML (3): the sizes of all but the last
        int64_t previous = 0;
        for (uint32_t i = 0; i + 1 < count; ++i) {
            uint64_t size = 0;
            if (lacing == 1) {
                if (!TakeXiphSize(reader, &size)) return false;
            } else {
                uint32_t length = 0;
                uint64_t raw = 0;
                if (!TakeVintValue(reader, &raw, &length)) return false;
                if (i == 0) {
                    size = raw;
                } else {
                    // A signed difference: the value less the middle of its range.
                    const int64_t middle = (int64_t{1} << (7 * length - 1)) - 1;
                    const int64_t value = previous + (int64_t(raw) - middle);
                    if (value <= 0) return false;
                    size = uint64_t(value);
                }
                if (size > (uint64_t{1} << 62)) return false;
                previous = int64_t(size);
            }
            sizes[i] = size;
            if (size > kUnknownElementSize - sum) return false;
            sum += size;
        }
    }
    const uint64_t here = ReaderPosition(reader);
    if (here > blockEnd) return false;
    const uint64_t data = blockEnd - here;
    if (lacing == 2) {
        if (data % count != 0) return false;
        for (uint32_t i = 0; i < count; ++i) sizes[i] = data / count;
    } else {
        if (sum >= data) return false;
        sizes[count - 1] = data - sum;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (sizes[i] == 0 || sizes[i] > UINT32_MAX) return false;
        block->sizes[i] = uint32_t(sizes[i]);
    }
    block->frameCount = count;
    block->offset = here;
    return true;
}

// A SimpleBlock's or Block's head and lacing; the reader stands at its
// data's start, and the block's bytes are all there before blockEnd.
BlockParse ParseBlock(ElementReader& reader, uint64_t trackNumber, uint64_t blockEnd, AudioBlock* block) {
    uint64_t track = 0;
    uint32_t length = 0;
    uint32_t lacing = 0;
    // The track number (at most 8 bytes), timestamp and flags, from memory
    // when the buffer holds them.
    const uint8_t* p = PeekBufferedBytes(reader, 8 + 3);
    if (p != nullptr) {
        length = VintLength(p[0]);
        if (length == 0) return BlockParse::kDamaged;
        bool allOnes = false;
        track = VintValue(p, length, &allOnes);
        if (track != trackNumber) return BlockParse::kOther;
        lacing = (p[length + 2] >> 1) & 3;
        DropBufferedBytes(reader, length + 3);
    } else {
        if (!TakeVintValue(reader, &track, &length)) return BlockParse::kDamaged;
        if (track != trackNumber) return BlockParse::kOther;
        const uint8_t* timeAndFlags = TakeElementBytes(reader, 3);
        if (timeAndFlags == nullptr) return BlockParse::kDamaged;
        lacing = (timeAndFlags[2] >> 1) & 3;
    }
    if (lacing == 0) {
        const uint64_t here = ReaderPosition(reader);
        if (here >= blockEnd || blockEnd - here > UINT32_MAX) return BlockParse::kDamaged;
        block->offset = here;
        block->frameCount = 1;
        block->sizes[0] = uint32_t(blockEnd - here);
        return BlockParse::kOurs;
    }
    return TakeLacing(reader, lacing, blockEnd, block) ? BlockParse::kOurs : BlockParse::kDamaged;
}

// A BlockGroup's Block and DiscardPadding; the group is all there.
BlockParse ParseBlockGroup(ElementReader& reader, uint64_t trackNumber, uint64_t groupEnd,
                           AudioBlock* block) {
    bool haveBlock = false;
    int64_t discard = 0;
    while (ReaderPosition(reader) < groupEnd) {
        ElementHead child{};
        uint64_t end = 0;
        if (ReadElementHead(reader, &child) != HeadRead::kRead || !ElementEnd(child, &end) ||
            end > groupEnd) {
            return BlockParse::kDamaged;
        }
        if (child.id == ebml::kBlock && !haveBlock) {
            const BlockParse parse = ParseBlock(reader, trackNumber, end, block);
            if (parse != BlockParse::kOurs) return parse;
            haveBlock = true;
            // Reading on would take the frames, which a source that cannot
            // seek delivers once: what follows the Block is not read.
            if (reader.exact) break;
        } else if (child.id == ebml::kDiscardPadding && child.size <= 8) {
            const uint8_t* bytes = TakeElementBytes(reader, uint32_t(child.size));
            if (bytes == nullptr) return BlockParse::kDamaged;
            discard = SignedValue(bytes, uint32_t(child.size));
        }
        if (!AdvanceReaderTo(reader, end)) return BlockParse::kDamaged;
    }
    if (!haveBlock) return BlockParse::kOther;
    block->discardPadding = discard > 0 ? discard : 0;
    return BlockParse::kOurs;
}

// Waits for the element whose head was just read; read exactly, that head
// is kept for the next call.
WalkStep Hold(ClusterWalk& walk, const ElementReader& reader, const ElementHead& head) {
    if (reader.exact) {
        walk.holding = true;
        walk.held = head;
    }
    return WalkStep::kWaiting;
}

}  // namespace

ClusterWalk StartClusterWalk(uint64_t trackNumber, uint64_t firstCluster, uint64_t segmentEnd) {
    return ClusterWalk{trackNumber, segmentEnd, firstCluster, false, 0, false, {}};
}

WalkStep NextAudioBlock(ClusterWalk& walk, ElementReader& reader, bool final, AudioBlock* block) {
    const WalkStep cut = final ? WalkStep::kDamaged : WalkStep::kWaiting;
    for (;;) {
        if (walk.inCluster && walk.clusterEnd != kUnknownElementSize && walk.next >= walk.clusterEnd) {
            walk.inCluster = false;
        }
        if (walk.segmentEnd != kUnknownElementSize && walk.next >= walk.segmentEnd) return WalkStep::kEnd;
        ElementHead head{};
        HeadRead read = HeadRead::kRead;
        if (walk.holding) {
            head = walk.held;
            walk.holding = false;
        } else if (reader.exact && !final && reader.limit != kUnknownElementSize &&
                   reader.limit - walk.next < kMaxElementHeadBytes) {
            // A head is read exactly only when all of it is surely there.
            return WalkStep::kWaiting;
        } else {
            read = ReadElementHead(reader, &head);
        }
        if (read == HeadRead::kEnd) return final ? WalkStep::kEnd : WalkStep::kWaiting;
        if (read == HeadRead::kShort) {
            // A source that cannot tell its end ends where it stops delivering.
            if (final && ReaderFailed(reader) && reader.limit == kUnknownElementSize &&
                ReaderPosition(reader) == walk.next) {
                return WalkStep::kEnd;
            }
            return cut;
        }
        if (read == HeadRead::kBad) return WalkStep::kDamaged;
        // An element a cluster of unknown size cannot hold ends it.
        if (walk.inCluster && walk.clusterEnd == kUnknownElementSize && IsTopLevelId(head.id)) {
            walk.inCluster = false;
        }
        uint64_t end = 0;
        const bool sized = ElementEnd(head, &end);
        if (!walk.inCluster) {
            if (head.id == ebml::kHeader || head.id == ebml::kSegment) return WalkStep::kEnd;
            if (head.id == ebml::kCluster) {
                if (sized && !Fits(end, walk.segmentEnd)) end = walk.segmentEnd;
                // A cluster of known size is walked once all of it is there
                // (read exactly, once its head has been read).
                if (sized && !final && !Fits(end, reader.limit) && !reader.exact) return WalkStep::kWaiting;
                walk.inCluster = true;
                walk.clusterEnd = sized ? end : kUnknownElementSize;
                walk.next = head.dataStart;
                continue;
            }
            if (!sized) return WalkStep::kDamaged;
            if (!Fits(end, reader.limit) || !Fits(end, walk.segmentEnd)) {
                // Passed over once all of it is there; in a complete file,
                // something after the clusters (Cues, Tags) is cut off.
                return final ? WalkStep::kEnd : Hold(walk, reader, head);
            }
            if (!AdvanceReaderTo(reader, end)) return final ? WalkStep::kEnd : WalkStep::kWaiting;
            walk.next = end;
            continue;
        }
        if (!sized || (walk.clusterEnd != kUnknownElementSize && end > walk.clusterEnd) ||
            !Fits(end, walk.segmentEnd)) {
            return WalkStep::kDamaged;
        }
        if (!Fits(end, reader.limit)) return final ? cut : Hold(walk, reader, head);
        BlockParse parse = BlockParse::kOther;
        if (head.id == ebml::kSimpleBlock || head.id == ebml::kBlockGroup) {
            block->discardPadding = 0;
            parse = head.id == ebml::kSimpleBlock ? ParseBlock(reader, walk.trackNumber, end, block)
                                                  : ParseBlockGroup(reader, walk.trackNumber, end, block);
        }
        if (parse == BlockParse::kDamaged) return WalkStep::kDamaged;
        // Read exactly, a block of the track is left at its first frame.
        if (parse == BlockParse::kOurs && reader.exact) {
            walk.next = end;
            return WalkStep::kBlock;
        }
        if (!AdvanceReaderTo(reader, end)) return cut;
        walk.next = end;
        if (parse == BlockParse::kOurs) return WalkStep::kBlock;
    }
}
