#include "mp4/FragmentScan.h"

#include <cstdlib>

#include "host/PluginGlobals.h"
#include "source/BlockReader.h"
#include "source/FilePrimitives.h"

namespace {

constexpr BoxTag kMoof = MakeTag("moof");
constexpr uint64_t kUnknown = kNoPosition;

// What of the file can be read now: up to `available`; `final` when no
// more will come (the file is complete, or has all arrived).
struct Reach {
    uint64_t available;
    uint64_t fileEnd;
    bool final;
};

Reach ReachNow(HostFile file) {
    const uint64_t fileEnd = hostServices->HostFilePosition(file, kPosFileEnd);
    const bool arriving = (hostServices->HostFileFlags(file) & kFileFlagArriving) != 0 &&
                          hostServices->HostFilePosition(file, kPosArriving) != 0;
    if (!arriving) return {fileEnd, fileEnd, true};
    return {hostServices->HostFilePosition(file, kPosReceivedEnd), fileEnd, false};
}

bool Within(uint64_t start, uint64_t count, uint64_t end) {
    return end == kUnknown || (start <= end && count <= end - start);
}

struct TopBox {
    BoxTag type;
    uint64_t payload;
    uint64_t end;  // kUnknown: to the end of a file that does not tell it
};

enum class HeaderRead { kRead, kNotThere, kEnd };

// The first 8 bytes of the box at `at`, read with the 'moof' before it;
// the file stands after them. `at` is all ones when none are held.
struct HeldHeader {
    uint64_t at;
    uint8_t bytes[8];
};

// The box header at `at`, from what is held when it is that box's. A
// header that has not all arrived is kNotThere; one that is not there in a
// final file, or is malformed, is kEnd.
HeaderRead ReadTopBox(HostFile file, uint64_t at, const Reach& reach, HeldHeader& held, TopBox* box) {
    const HeaderRead missing = reach.final ? HeaderRead::kEnd : HeaderRead::kNotThere;
    if (!Within(at, 8, reach.available)) return missing;
    uint8_t header[16];
    if (held.at == at) {
        for (int i = 0; i < 8; ++i) header[i] = held.bytes[i];
        held.at = kUnknown;
    } else if (SeekOrReadForward(file, at) != 0 || hostServices->HostReadFile(file, header, 8) != 8) {
        return missing;
    }
    uint64_t size =
        (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
    box->type =
        (uint32_t(header[4]) << 24) | (uint32_t(header[5]) << 16) | (uint32_t(header[6]) << 8) | header[7];
    uint64_t headerBytes = 8;
    if (size == 1) {
        if (!Within(at, 16, reach.available)) return missing;
        if (hostServices->HostReadFile(file, header + 8, 8) != 8) return missing;
        size = 0;
        for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
        headerBytes = 16;
    }
    box->payload = at + headerBytes;
    if (size == 0) {
        box->end = reach.fileEnd;  // the box runs to the end of the file
        return HeaderRead::kRead;
    }
    if (size < headerBytes || size > kUnknown - 1 - at) return HeaderRead::kEnd;
    box->end = at + size;
    return HeaderRead::kRead;
}

// A 'moof' all of which is there, and the header of the box after it when
// that is there too: one block read for the fragment and the header of its
// 'mdat'. Nothing beyond that header is read, so a source that cannot seek
// back still stands before the fragment's data. The block lives on the
// stack of the scan, whose other frames are small.
constexpr uint32_t kFragmentBlockBytes = 4096;

bool ReadFragment(HostFile file, const FragmentSink& target, uint64_t moofStart, const TopBox& box,
                  const Reach& reach, HeldHeader* held) {
    held->at = kUnknown;
    const uint64_t payloadBytes = box.end - box.payload;
    const bool nextThere = Within(box.end, 8, reach.available) && Within(box.end, 8, reach.fileEnd);
    uint8_t block[kFragmentBlockBytes];
    BlockReader reader = StartBlockReader(file, payloadBytes + (nextThere ? 8 : 0), block, sizeof block);
    if (!ReadMovieFragment(target, reader, moofStart, payloadBytes, reach.fileEnd)) return false;
    if (const uint8_t* next = nextThere ? TakeBlockBytes(reader, 8) : nullptr) {
        held->at = box.end;
        for (int i = 0; i < 8; ++i) held->bytes[i] = next[i];
    }
    return true;
}

}  // namespace

IndexGrowth ExtendFragmentIndex(HostFile file, FragmentTrack& fragments, PacketIndex& index) {
    if (!fragments.open) return IndexGrowth::kFinished;
    const uint32_t before = index.packetCount;
    const FragmentSink target{fragments, index, fragments.outOfMemory};
    // What a complete file holds does not change: it is asked once. Of a
    // file still arriving it is asked again for every box.
    Reach reach = ReachNow(file);
    HeldHeader held{kUnknown, {}};
    for (bool first = true;; first = false) {
        if (!first && !reach.final) reach = ReachNow(file);
        if (reach.fileEnd != kUnknown && fragments.nextBox >= reach.fileEnd) {
            fragments.open = false;
            break;
        }
        TopBox box{};
        const HeaderRead read = ReadTopBox(file, fragments.nextBox, reach, held, &box);
        if (read == HeaderRead::kNotThere) break;
        if (read == HeaderRead::kEnd) {
            fragments.open = false;
            break;
        }
        if (box.type == kMoof) {
            // A fragment is read only when all of it is there.
            if (box.end == kUnknown ||
                !Within(fragments.nextBox, box.end - fragments.nextBox, reach.available)) {
                if (reach.final) fragments.open = false;
                break;
            }
            if (!ReadFragment(file, target, fragments.nextBox, box, reach, &held)) {
                fragments.open = false;
                break;
            }
        }
        if (box.end == kUnknown) {
            fragments.open = false;
            break;
        }
        fragments.nextBox = box.end;
    }
    if (index.packetCount != before) return IndexGrowth::kGrew;
    return fragments.open ? IndexGrowth::kWaiting : IndexGrowth::kFinished;
}

namespace {

// The extender's state: the IndexExtender first, so the stream's pointer
// to it is a pointer to the whole.
struct FragmentReader {
    IndexExtender extender;
    HostFile file;
    FragmentTrack fragments;
    MovieEdit edit;
};

// The played range stands once the frames indexed lie beyond its start and
// beyond its end by more than the rounding slack: a longer media changes
// neither. When no more fragments come, the media's length is known and
// the range is worked out from it.
bool RangeStands(uint64_t slack, const PacketIndex& index) {
    const uint64_t frames = index.indexedFrames;
    const bool startStands = frames > index.playedStart;
    const bool endStands = index.playedEnd == kNoPosition ||
                           (index.playedEnd < kNoPosition - slack && frames > index.playedEnd + slack);
    return startStands && endStands;
}

void SettleRange(IndexExtender& extender, const MovieEdit& edit, PacketIndex& index, bool finished) {
    if (extender.rangeEndSlack == kNoPosition) return;
    if (finished) ApplyEdit(edit, index, true);
    if (finished || RangeStands(extender.rangeEndSlack, index)) extender.rangeEndSlack = kNoPosition;
}

IndexGrowth ExtendFragments(IndexExtender* self, PacketIndex& index) {
    auto* reader = reinterpret_cast<FragmentReader*>(self);
    const IndexGrowth growth = ExtendFragmentIndex(reader->file, reader->fragments, index);
    SettleRange(reader->extender, reader->edit, index, growth == IndexGrowth::kFinished);
    return growth;
}

void ReleaseFragmentReader(IndexExtender* self) { std::free(self); }

}  // namespace

IndexExtender* CreateFragmentExtender(HostFile file, const FragmentTrack& fragments, const MovieEdit& edit,
                                      const PacketIndex& index) {
    auto* reader = static_cast<FragmentReader*>(std::malloc(sizeof(FragmentReader)));
    if (reader == nullptr) return nullptr;
    // The fragments indexed while the track was opened may decide it already.
    uint64_t slack = EditEndSlack(edit, index);
    if (slack != kNoPosition && RangeStands(slack, index)) slack = kNoPosition;
    *reader = FragmentReader{
        {ExtendFragments, ReleaseFragmentReader, fragments.declaredFrames, slack}, file, fragments, edit};
    return &reader->extender;
}
