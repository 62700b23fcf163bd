// The boxes of one movie fragment: 'moof' → 'traf' → 'tfhd', 'trun'. Every
// count is checked against the bytes of its box (and, for runs whose
// samples carry no fields, against the bytes of the file) before anything is
// read or sized by it; every position is worked out in 64 bits and checked
// against the file's end. A fragment is read whole through a block reader,
// front to back: a few host calls for the fragment, not one for each field
// or box.
#include <initializer_list>
#include <utility>

#include "host/PluginGlobals.h"
#include "index/IndexAppend.h"
#include "mp4/FragmentScan.h"
#include "source/BlockReader.h"
#include "source/FilePrimitives.h"

namespace {

constexpr BoxTag kTraf = MakeTag("traf");
constexpr BoxTag kTfhd = MakeTag("tfhd");
constexpr BoxTag kTrun = MakeTag("trun");
constexpr uint64_t kUnknown = kNoPosition;

// 'tfhd' flags.
constexpr uint32_t kBaseDataOffset = 0x000001;
constexpr uint32_t kDescriptionIndex = 0x000002;
constexpr uint32_t kDefaultDuration = 0x000008;
constexpr uint32_t kDefaultSize = 0x000010;
constexpr uint32_t kDefaultFlags = 0x000020;
constexpr uint32_t kDefaultBaseIsMoof = 0x020000;
// 'trun' flags.
constexpr uint32_t kDataOffset = 0x000001;
constexpr uint32_t kFirstSampleFlags = 0x000004;
constexpr uint32_t kSampleDuration = 0x000100;
constexpr uint32_t kSampleSize = 0x000200;
constexpr uint32_t kSampleFlags = 0x000400;
constexpr uint32_t kSampleCompositionOffset = 0x000800;

// The only sample description a track has (its 'stsd' holds one entry).
constexpr uint32_t kOnlyDescription = 1;

// A box inside the fragment: `left` bytes of its payload are still to be
// taken from the reader, which stands at the first of them.
struct Child {
    BoxTag type;
    uint32_t left;
};

// The next child of a parent with `parentLeft` bytes left, which it takes
// from them; false when it does not fit (64-bit lengths are not used below
// the top level).
bool ReadChild(BlockReader& reader, uint64_t& parentLeft, Child* child) {
    if (parentLeft < 8) return false;
    const uint8_t* header = TakeBlockBytes(reader, 8);
    if (header == nullptr) return false;
    const uint32_t size = BE32At(header);
    if (size < 8 || size > parentLeft) return false;
    parentLeft -= size;
    *child = {BE32At(header + 4), size - 8};
    return true;
}

// Takes the next `count` (at most 32) bytes of the box.
bool ReadBody(BlockReader& reader, Child& box, uint32_t count, uint8_t* bytes) {
    if (box.left < count) return false;
    box.left -= count;
    if (count == 0) return true;
    const uint8_t* taken = TakeBlockBytes(reader, count);
    if (taken == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) bytes[i] = taken[i];
    return true;
}

// Passes over what is left of the box, so that its next sibling is read.
bool FinishChild(BlockReader& reader, Child& box) {
    const uint32_t left = box.left;
    box.left = 0;
    return SkipBlockBytes(reader, left);
}

// What a track fragment's header says, with the track's defaults applied.
struct FragmentHeader {
    uint32_t trackId;
    uint64_t base;  // kUnknown: cannot be worked out
    uint32_t description;
    uint32_t duration;
    uint32_t size;
    bool sizeKnown;  // the header or the track's defaults give a size
};

// Where the data of the fragment's track fragments lies: the first takes
// the 'moof' as its base, each later one the end of its predecessor's data,
// unless its header says otherwise.
struct FragmentPlace {
    uint64_t moofStart;
    uint64_t dataEnd;  // end of the previous track fragment's data; kUnknown when it cannot be told
    uint64_t fileEnd;
};

uint32_t OptionalBytes(uint32_t flags, std::initializer_list<std::pair<uint32_t, uint32_t>> fields) {
    uint32_t bytes = 0;
    for (auto [flag, size] : fields) {
        if ((flags & flag) != 0) bytes += size;
    }
    return bytes;
}

// The header's fields are read at once: flags and track ID, then the
// optional fields its flags announce.
bool ReadFragmentHeader(const FragmentSink& target, BlockReader& reader, Child& box,
                        const FragmentPlace& place, FragmentHeader* header) {
    uint8_t bytes[32];
    if (!ReadBody(reader, box, 8, bytes)) return false;
    const uint32_t flags = BE32At(bytes) & 0xFFFFFF;
    const FragmentTrack& track = target.fragments;
    const bool ours = BE32At(bytes + 4) == track.trackId;
    *header = {BE32At(bytes + 4),
               place.dataEnd,
               ours ? track.defaultDescription : 0,
               ours ? track.defaultDuration : 0,
               ours ? track.defaultSize : 0,
               ours};
    if ((flags & kDefaultBaseIsMoof) != 0) header->base = place.moofStart;
    const uint32_t optional = OptionalBytes(flags, {{kBaseDataOffset, 8},
                                                    {kDescriptionIndex, 4},
                                                    {kDefaultDuration, 4},
                                                    {kDefaultSize, 4},
                                                    {kDefaultFlags, 4}});
    if (!ReadBody(reader, box, optional, bytes)) return false;
    const uint8_t* field = bytes;
    if ((flags & kBaseDataOffset) != 0) {
        header->base = (uint64_t(BE32At(field)) << 32) | BE32At(field + 4);
        field += 8;
    }
    const uint32_t fields[] = {kDescriptionIndex, kDefaultDuration, kDefaultSize, kDefaultFlags};
    uint32_t* targets[] = {&header->description, &header->duration, &header->size, nullptr};
    for (int i = 0; i < 4; ++i) {
        if ((flags & fields[i]) == 0) continue;
        if (targets[i] != nullptr) *targets[i] = BE32At(field);
        if (fields[i] == kDefaultSize) header->sizeKnown = true;
        field += 4;
    }
    return true;
}

uint32_t RecordBytes(uint32_t flags) {
    uint32_t bytes = 0;
    for (uint32_t field : {kSampleDuration, kSampleSize, kSampleFlags, kSampleCompositionOffset}) {
        if ((flags & field) != 0) bytes += 4;
    }
    return bytes;
}

// The run's header: its count, where its data starts and the bytes of its
// sample records, each checked against the box.
struct RunHeader {
    uint32_t flags;
    uint32_t count;
    uint64_t dataStart;  // kUnknown when it cannot be worked out
    uint32_t recordBytes;
};

bool ReadRunHeader(BlockReader& reader, Child& box, uint64_t runStart, RunHeader* run) {
    uint8_t bytes[8];
    if (!ReadBody(reader, box, 8, bytes)) return false;
    run->flags = BE32At(bytes) & 0xFFFFFF;
    run->count = BE32At(bytes + 4);
    run->dataStart = runStart;
    if (!ReadBody(reader, box, OptionalBytes(run->flags, {{kDataOffset, 4}, {kFirstSampleFlags, 4}}),
                  bytes)) {
        return false;
    }
    if ((run->flags & kDataOffset) != 0) {
        const int64_t offset = int32_t(BE32At(bytes));
        // A base that is unknown, or an offset that reaches before the
        // file or past 2^64, gives no start.
        if (runStart == kUnknown || (offset < 0 && uint64_t(-offset) > runStart) ||
            (offset > 0 && uint64_t(offset) > kUnknown - 1 - runStart)) {
            run->dataStart = kUnknown;
        } else {
            run->dataStart = runStart + uint64_t(offset);
        }
    }
    run->recordBytes = RecordBytes(run->flags);
    return uint64_t(run->count) * run->recordBytes <= box.left;
}

// Takes the sample records from the run's box, handing each sample's size
// and duration to take(size, duration), which answers false to stop. The
// records fit the box (checked with the run's header).
template <typename Take>
bool ForEachSample(BlockReader& reader, Child& box, const RunHeader& run, const FragmentHeader& header,
                   Take take) {
    for (uint32_t i = 0; i < run.count; ++i) {
        uint32_t duration = header.duration;
        uint32_t size = header.size;
        if (run.recordBytes != 0) {
            const uint8_t* field = TakeBlockBytes(reader, run.recordBytes);
            if (field == nullptr) return false;
            box.left -= run.recordBytes;
            if ((run.flags & kSampleDuration) != 0) {
                duration = BE32At(field);
                field += 4;
            }
            if ((run.flags & kSampleSize) != 0) size = BE32At(field);
        }
        if (!take(size, duration)) return false;
    }
    return true;
}

bool SizesKnown(const RunHeader& run, const FragmentHeader& header) {
    return (run.flags & kSampleSize) != 0 || header.sizeKnown;
}

// A source that cannot tell its length bounds no count of samples without
// records: nothing is read per sample, so the source's end never shows.
// Such a track holds at most as many packets as the sample tables of such
// a source may list (kMaxEntriesOfUnsizedSource in SampleTables.cpp), where
// a 1 KB source could otherwise have 2^25 packets indexed.
constexpr uint32_t kMaxPacketsWithoutRecordsOfUnsizedSource = 1u << 22;

// Samples without records are bounded by the file: each takes at least a
// byte of it, and the index's bound holds them all. Samples with records
// are bounded by reading the records.
bool CountFits(const FragmentSink& target, const RunHeader& run, const FragmentHeader& header,
               uint64_t fileEnd) {
    if (!IndexHasRoomFor(target.index, run.count)) return false;
    if (run.recordBytes != 0) return true;
    if (fileEnd == kUnknown) {
        return uint64_t(target.index.packetCount) + run.count <= kMaxPacketsWithoutRecordsOfUnsizedSource;
    }
    const uint64_t each = header.size == 0 ? 1 : header.size;
    return run.dataStart <= fileEnd && uint64_t(run.count) * each <= fileEnd - run.dataStart;
}

// Appends the run's packets; every one must lie inside the file. Returns
// the end of the run's data through dataEnd. False on damage: the packets
// before the first that does not fit stay indexed.
bool IndexRun(const FragmentSink& target, BlockReader& reader, Child& box, const RunHeader& run,
              const FragmentHeader& header, uint64_t fileEnd, uint64_t* dataEnd) {
    if (run.count == 0) {
        *dataEnd = run.dataStart;
        return true;
    }
    if (run.dataStart == kUnknown || !SizesKnown(run, header) || !CountFits(target, run, header, fileEnd)) {
        return false;
    }
    // The count fits the index's bound (CountFits), so the index failing to
    // grow is memory running out, not damage.
    if (!BeginStretch(target.index, run.dataStart)) {
        target.outOfMemory = true;
        return false;
    }
    uint64_t end = run.dataStart;
    const bool whole = ForEachSample(reader, box, run, header, [&](uint32_t size, uint32_t duration) {
        if (fileEnd != kUnknown && (end > fileEnd || size > fileEnd - end)) return false;
        if (!AppendPacket(target.index, size, duration)) {
            target.outOfMemory = true;
            return false;
        }
        end += size;
        return true;
    });
    *dataEnd = end;
    return whole;
}

// A run of another track: only where its data ends matters, for a later
// track fragment that starts there.
bool PassOverRun(BlockReader& reader, Child& box, const RunHeader& run, const FragmentHeader& header,
                 uint64_t* dataEnd) {
    if (run.dataStart == kUnknown || !SizesKnown(run, header)) {
        *dataEnd = kUnknown;
        return true;
    }
    uint64_t total = 0;
    if ((run.flags & kSampleSize) == 0) {
        total = uint64_t(run.count) * header.size;
    } else {
        const bool read = ForEachSample(reader, box, run, header, [&](uint32_t size, uint32_t) {
            total += size;
            return true;
        });
        if (!read) return false;
    }
    *dataEnd = total > kUnknown - 1 - run.dataStart ? kUnknown : run.dataStart + total;
    return true;
}

// One track fragment: its header first, then its runs in order, each
// starting where the one before ended unless it gives its own offset.
bool ReadTrackFragment(const FragmentSink& target, BlockReader& reader, Child& traf, FragmentPlace& place) {
    FragmentHeader header{};
    bool headerRead = false;
    uint64_t runStart = kUnknown;
    uint64_t trafLeft = traf.left;
    traf.left = 0;
    while (trafLeft != 0) {
        Child child{};
        if (!ReadChild(reader, trafLeft, &child)) return false;
        if (child.type == kTfhd) {
            if (headerRead || !ReadFragmentHeader(target, reader, child, place, &header)) return false;
            headerRead = true;
            runStart = header.base;
        } else if (child.type == kTrun) {
            if (!headerRead) return false;
            const bool ours = header.trackId == target.fragments.trackId;
            // Samples of another description cannot be decoded with this
            // track's configuration.
            if (ours && header.description != kOnlyDescription) return false;
            RunHeader run{};
            if (!ReadRunHeader(reader, child, runStart, &run)) return false;
            const bool read = ours ? IndexRun(target, reader, child, run, header, place.fileEnd, &runStart)
                                   : PassOverRun(reader, child, run, header, &runStart);
            if (!read) return false;
        }
        if (!FinishChild(reader, child)) return false;
    }
    if (!headerRead) return false;
    place.dataEnd = runStart;
    return true;
}

}  // namespace

// The whole 'moof' has arrived (the scan reads it only then), so the reader
// never waits; its block bounds the host calls, not the fragment's size.
bool ReadMovieFragment(const FragmentSink& target, BlockReader& reader, uint64_t moofStart,
                       uint64_t payloadBytes, uint64_t fileEnd) {
    FragmentPlace place{moofStart, moofStart, fileEnd};
    uint64_t moofLeft = payloadBytes;
    while (moofLeft != 0) {
        Child child{};
        if (!ReadChild(reader, moofLeft, &child)) return false;
        if (child.type == kTraf && !ReadTrackFragment(target, reader, child, place)) return false;
        if (!FinishChild(reader, child)) return false;
    }
    return true;
}
