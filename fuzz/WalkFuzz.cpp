// The container reader the file's first bytes choose (the MP4 box walk,
// the CAF chunk walk, the Matroska cluster walk) over an in-memory or still-arriving file, then the
// packet index over whatever tables and fragments it loaded: every packet's size and offset, and a seek
// search in both modes; on an arriving file, again once the rest has arrived
// and its fragments are indexed.
//
// Control bytes, then the file:
//   0     bit 0 still-arriving file, bit 1 a source that cannot tell its length
//   1, 2  arriving file: first bytes there (x32), arrival step (x16 + 1)
//   3, 4  sample frame to search for (x64)
//
// libFuzzer dictionary: mp4.dict
#include <cstdint>

#include "FuzzHost.h"
#include "FuzzInput.h"
#include "host/PluginGlobals.h"
#include "index/PacketIndex.h"
#include "stream/ContainerChoice.h"
#include "stream/PacketSeek.h"
#include "stream/StreamRecord.h"
#include "zelk/zelk.h"

namespace {

// This many packets are plenty to reach every branch of the index.
constexpr uint32_t kMaxPacketsAsked = 2048;

void AskIndex(StreamRecord& record, uint64_t target) {
    const PacketIndex& index = record.index;
    uint32_t asked = index.packetCount < kMaxPacketsAsked ? index.packetCount : kMaxPacketsAsked;
    for (uint32_t n = 0; n <= asked; ++n) {
        uint32_t duration = 0, size = 0;
        GetPacketInfo(index, n, &duration, &size);
        GetPacketOffset(index, n);
    }
    FindPacketAt(record, target, true);
    uint32_t before = record.nextPacket;
    int64_t start = FindPacketAt(record, target, false);
    if (start < 0 && record.nextPacket != before) FuzzFault("failed search moved nextPacket");
    if (start > 0 && uint64_t(start) > target) FuzzFault("packet starts after its target");
    if (PlayedFrames(index) > index.indexedFrames) FuzzFault("more frames played than indexed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseStandInHost();
    ZELKTEST_Reset();
    FuzzInput input{data, size};
    uint8_t mode = TakeByte(input);
    uint8_t first = TakeByte(input);
    uint8_t step = TakeByte(input);
    uint64_t target = uint64_t{TakeBE16(input)} * 64;
    FuzzFileShape shape = MakeFileShape(mode & 1, first, step, input.size);
    shape.unsized = mode & 2;
    HostFile file = OpenFuzzFile(input.data, input.size, shape);
    if (file == 0) {
        EndFuzzCase();
        return 0;
    }
    ContainerTrack track;
    if (OpenContainerTrack(file, &track) == kHostOk) {
        StreamRecord* record = CreateStreamRecord(file, track);
        if (record == nullptr) FuzzFault("no record for an opened track");
        AskIndex(*record, target);
        // The packets of an arriving file that come later.
        if (record->extender != nullptr) {
            const uint32_t before = record->index.packetCount;
            ZELKTEST_Arrive(file, input.size);
            record->extender->extend(record->extender, record->index);
            if (record->index.packetCount < before) FuzzFault("the index shrank");
            AskIndex(*record, target);
        }
        ReleaseStream(record);
    }
    hostServices->HostCloseFile(file);
    EndFuzzCase();
    return 0;
}
