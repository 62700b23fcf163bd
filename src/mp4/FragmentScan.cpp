#include "mp4/FragmentScan.h"

#include "host/PluginGlobals.h"
#include "source/FilePrimitives.h"

namespace {

constexpr BoxTag kMoof = MakeTag("moof");
constexpr uint64_t kUnknown = kPositionUnavailable;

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

// The box header at `at`. A header that has not all arrived is kNotThere;
// one that is not there in a final file, or is malformed, is kEnd.
HeaderRead ReadTopBox(HostFile file, uint64_t at, const Reach& reach, TopBox* box) {
    const HeaderRead missing = reach.final ? HeaderRead::kEnd : HeaderRead::kNotThere;
    if (!Within(at, 8, reach.available)) return missing;
    if (SeekOrReadForward(file, at) != 0) return missing;
    uint8_t header[16];
    if (hostServices->HostReadFile(file, header, 8) != 8) return missing;
    uint64_t size = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) |
                    header[3];
    box->type = (uint32_t(header[4]) << 24) | (uint32_t(header[5]) << 16) | (uint32_t(header[6]) << 8) |
                header[7];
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

}  // namespace

FragmentProgress ExtendFragmentIndex(StreamRecord& record) {
    FragmentTrack& fragments = record.fragments;
    if (!fragments.open) return FragmentProgress::kFinished;
    const uint32_t before = record.packetCount;
    // What a complete file holds does not change: it is asked once. Of a
    // file still arriving it is asked again for every box.
    Reach reach = ReachNow(record.file);
    for (bool first = true;; first = false) {
        if (!first && !reach.final) reach = ReachNow(record.file);
        if (reach.fileEnd != kUnknown && fragments.nextBox >= reach.fileEnd) {
            fragments.open = false;
            break;
        }
        TopBox box{};
        const HeaderRead read = ReadTopBox(record.file, fragments.nextBox, reach, &box);
        if (read == HeaderRead::kNotThere) break;
        if (read == HeaderRead::kEnd) {
            fragments.open = false;
            break;
        }
        if (box.type == kMoof) {
            // A fragment is read only when all of it is there.
            if (box.end == kUnknown || !Within(fragments.nextBox, box.end - fragments.nextBox, reach.available)) {
                if (reach.final) fragments.open = false;
                break;
            }
            if (!ReadMovieFragment(record, fragments.nextBox, box.payload, box.end, reach.fileEnd)) {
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
    if (record.packetCount != before) return FragmentProgress::kGrew;
    return fragments.open ? FragmentProgress::kWaiting : FragmentProgress::kFinished;
}
