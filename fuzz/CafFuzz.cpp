// A CAF file through the whole plug-in path, as the host drives it: the
// stream is built over the input (the container choice hands it to the CAF
// reader), queried, decoded in requests of a chosen size, sought to a chosen
// point and to its last frame (where the table's remainder frames are cut),
// decoded again there, and freed. Inputs that are not CAF are refused by the
// container choice's first read or go to the MP4 walk, which the stream and
// walk targets cover; this one's seeds and dictionary keep it on CAF.
//
// Control bytes, then the file:
//   0     bit 0 float output, bit 1 still-arriving file, bit 2 requests that
//         are not whole sample frames, bit 3 seek before the first decode,
//         bit 4 a source that cannot tell its length
//   1, 2  arriving file: first bytes there (x32), arrival step (x16 + 1)
//   3, 4  request size in sample frames, big-endian (+1)
//   5, 6  seek position as a fraction of the length (/65536)
//
// libFuzzer dictionary: caf.dict
#include <cstdint>
#include <cstdlib>

#include "FuzzHost.h"
#include "FuzzInput.h"
#include "host/PluginGlobals.h"
#include "index/PacketIndex.h"
#include "index/StreamRecord.h"
#include "stream/StreamCreate.h"
#include "stream/StreamQueries.h"
#include "zelk/zelk.h"

namespace {

// Packets one pass decodes at most. The seeds hold one to three packets,
// so a pass from the start reaches the priming cut, the last packet and
// the remainder cut; the seek to the last frame reaches them in a long
// table that mutations made.
constexpr uint32_t kPacketsPerPass = 8;

struct CafCase {
    bool floatOutput;
    bool ragged;
    bool seekFirst;
    uint32_t requestFrames;
    uint32_t seekFraction;
    FuzzFileShape shape;
};

CafCase ReadCase(FuzzInput& input) {
    CafCase c{};
    const uint8_t mode = TakeByte(input);
    const uint8_t first = TakeByte(input);
    const uint8_t step = TakeByte(input);
    c.requestFrames = TakeBE16(input) + 1;
    c.seekFraction = TakeBE16(input);
    c.floatOutput = mode & 1;
    c.ragged = mode & 4;
    c.seekFirst = mode & 8;
    c.shape = MakeFileShape(mode & 2, first, step, input.size);
    c.shape.unsized = mode & 16;
    return c;
}

bool FileArriving(HostFile file) { return hostServices->HostFilePosition(file, kPosArriving) != 0; }

// Calls the stream procedure until it reports the end or has read
// kPacketsPerPass packets; returns the bytes written. Every call must
// write something or set the end flag, except while an arriving file still
// has bytes to come.
uint64_t DecodePass(StreamHandle stream, const StreamRecord& record, HostFile file, const CafCase& c,
                    uint32_t frameBytes, uint8_t* buffer, uint32_t length, bool* ended) {
    const uint32_t firstPacket = record.nextPacket;
    uint64_t delivered = 0;
    uint32_t idleCalls = 0;
    *ended = false;
    for (;;) {
        const uint32_t result = ZELK_ChannelGetData(stream, buffer, length);
        const uint32_t written = result & ~kStreamProcEnded;
        if (written > length) FuzzFault("stream procedure wrote more than asked");
        if (!c.ragged && written % frameBytes != 0) FuzzFault("partial sample frame delivered");
        delivered += written;
        if (result & kStreamProcEnded) {
            *ended = true;
            return delivered;
        }
        if (record.nextPacket - firstPacket >= kPacketsPerPass) return delivered;
        if (written != 0) {
            idleCalls = 0;
            continue;
        }
        if (!c.shape.arriving || !FileArriving(file)) {
            if (length >= frameBytes) FuzzFault("stream procedure made no progress");
            return delivered;
        }
        ZELKTEST_Arrive(file, c.shape.step);
        if (++idleCalls > (1u << 20)) FuzzFault("arriving file never completed");
    }
}

void Play(StreamHandle stream, const StreamRecord& record, HostFile file, const CafCase& c) {
    ZELK_CHANNELINFO info{};
    ZELK_ChannelGetInfo(stream, &info);
    float bitRate = 0;
    ZELK_ChannelGetAttribute(stream, kAttributeBitRate, &bitRate);
    const uint32_t frameBytes = (info.chans ? info.chans : 1) * (c.floatOutput ? 4 : 2);
    uint32_t length = c.requestFrames * frameBytes;
    if (c.ragged) length += c.requestFrames % frameBytes;
    // Exactly the requested size, so a write past length is caught.
    auto* buffer = static_cast<uint8_t*>(std::malloc(length));
    if (buffer == nullptr) return;
    const uint64_t streamBytes = ZELK_ChannelGetLength(stream, 0);
    const bool known = streamBytes != ~uint64_t{0};
    if (known && streamBytes % frameBytes != 0) FuzzFault("length not in whole sample frames");
    if (known && streamBytes / frameBytes != PlayedFrames(record))
        FuzzFault("length is not the played frames");
    bool ended = false;
    if (c.seekFirst && known) {
        const uint64_t at =
            (streamBytes >> 16) * c.seekFraction + ((streamBytes & 0xFFFF) * c.seekFraction >> 16);
        ZELK_ChannelSetPosition(stream, at, 0);
    }
    DecodePass(stream, record, file, c, frameBytes, buffer, length, &ended);
    if (known) {
        const uint64_t at =
            (streamBytes >> 16) * c.seekFraction + ((streamBytes & 0xFFFF) * c.seekFraction >> 16);
        ZELK_ChannelSetPosition(stream, at, 0);
        DecodePass(stream, record, file, c, frameBytes, buffer, length, &ended);
        // The last played frame: its packet is the one the remainder cuts.
        const uint64_t now = ZELK_ChannelGetLength(stream, 0);
        if (now != ~uint64_t{0} && now >= frameBytes) {
            ZELK_ChannelSetPosition(stream, now - frameBytes, 0);
            DecodePass(stream, record, file, c, frameBytes, buffer, length, &ended);
        }
    }
    std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseStandInHost();
    ZELKTEST_Reset();
    FuzzInput input{data, size};
    const CafCase c = ReadCase(input);
    HostFile file = OpenFuzzFile(input.data, input.size, c.shape);
    if (file == 0) {
        EndFuzzCase();
        return 0;
    }
    StreamHandle stream = StreamCreateFromFile(file, c.floatOutput ? kStreamFlagFloat : 0);
    if (stream == 0) {
        if (ZELKTEST_LiveStreamCount() != 0) FuzzFault("failed construction left a stream");
        hostServices->HostCloseFile(file);
        EndFuzzCase();
        return 0;
    }
    // The record the stream was created with, as the host was handed it.
    const auto* record = reinterpret_cast<const StreamRecord*>(ZELKTEST_LastCall("HostCreateStream")[4]);
    if (record->leadingFrames + record->trailingFrames > record->indexedFrames) {
        FuzzFault("more frames left out than indexed");
    }
    Play(stream, *record, file, c);
    ZELK_StreamFree(stream);
    if (ZELKTEST_OpenFileCount() != 0) FuzzFault("freed stream left its file open");
    EndFuzzCase();
    return 0;
}
