// The whole plug-in path as the host drives it: construct a stream over the
// input, query it, decode it to the end in requests of a chosen size, seek,
// decode again and free it.
//
// Control bytes, then the file:
//   0     bit 0 float output, bit 1 still-arriving file, bit 2 requests that
//         are not whole sample frames, bit 3 seek before the first decode,
//         bit 4 a source that cannot tell its length
//   1, 2  arriving file: first bytes there (x32), arrival step (x16 + 1)
//   3, 4  request size in sample frames, big-endian (+1)
//   5, 6  seek position as a fraction of the length (/65536)
//
// libFuzzer dictionary: mp4.dict
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzHost.h"
#include "FuzzInput.h"
#include "host/PluginGlobals.h"
#include "index/StreamRecord.h"
#include "stream/StreamCreate.h"
#include "stream/StreamQueries.h"
#include "zelk/zelk.h"

namespace {

// Packets one pass decodes at most. Decoding is most of an input's time,
// and most of that went to the long seeds and what was made of them, whose
// every packet takes the paths of the first few; the paths of later packets
// (the next chunk, the next fragment, the end) stay within reach, since the
// seek between the passes lands anywhere in the stream. Over the corpus of
// a run, 4 reach the coverage of decoding to the end (2 do not) at a third
// more inputs a second.
constexpr uint32_t kPacketsPerPass = 4;

struct StreamCase {
    bool floatOutput;
    bool ragged;
    bool seekFirst;
    uint32_t requestFrames;
    uint32_t seekFraction;
    FuzzFileShape shape;
};

StreamCase ReadCase(FuzzInput& input) {
    StreamCase c{};
    uint8_t mode = TakeByte(input);
    uint8_t first = TakeByte(input);
    uint8_t step = TakeByte(input);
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
// kPacketsPerPass packets. Every call must either write something or set
// the end flag, except while an arriving file still has bytes to come; a
// bounded number of calls without progress is a hang in the making.
void DecodeToEnd(StreamHandle stream, const StreamRecord& record, HostFile file, const StreamCase& c,
                 uint32_t frameBytes, uint8_t* buffer, uint32_t length) {
    const uint32_t firstPacket = record.nextPacket;
    uint32_t idleCalls = 0;
    for (;;) {
        uint32_t result = ZELK_ChannelGetData(stream, buffer, length);
        uint32_t written = result & ~kStreamProcEnded;
        if (written > length) FuzzFault("stream procedure wrote more than asked");
        if (!c.ragged && written % frameBytes != 0) FuzzFault("partial sample frame delivered");
        if (result & kStreamProcEnded) return;
        if (record.nextPacket - firstPacket >= kPacketsPerPass) return;
        if (written != 0) {
            idleCalls = 0;
            continue;
        }
        if (!c.shape.arriving || !FileArriving(file)) {
            if (length >= frameBytes) FuzzFault("stream procedure made no progress");
            return;
        }
        ZELKTEST_Arrive(file, c.shape.step);
        if (++idleCalls > (1u << 20)) FuzzFault("arriving file never completed");
    }
}

void Seek(StreamHandle stream, const StreamCase& c) {
    uint64_t length = ZELK_ChannelGetLength(stream, 0);
    if (length == ~uint64_t{0}) return;
    uint64_t position = (length >> 16) * c.seekFraction + ((length & 0xFFFF) * c.seekFraction >> 16);
    ZELK_ChannelSetPosition(stream, position, 0);
}

void Play(StreamHandle stream, const StreamRecord& record, HostFile file, const StreamCase& c) {
    ZELK_CHANNELINFO info{};
    ZELK_ChannelGetInfo(stream, &info);
    float bitRate = 0;
    ZELK_ChannelGetAttribute(stream, kAttributeBitRate, &bitRate);
    uint32_t frameBytes = (info.chans ? info.chans : 1) * (c.floatOutput ? 4 : 2);
    uint32_t length = c.requestFrames * frameBytes;
    if (c.ragged) length += c.requestFrames % frameBytes;
    // Exactly the requested size, so a write past length is caught.
    auto* buffer = static_cast<uint8_t*>(std::malloc(length));
    if (buffer == nullptr) return;
    if (c.seekFirst) Seek(stream, c);
    DecodeToEnd(stream, record, file, c, frameBytes, buffer, length);
    Seek(stream, c);
    DecodeToEnd(stream, record, file, c, frameBytes, buffer, length);
    std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseStandInHost();
    ZELKTEST_Reset();
    FuzzInput input{data, size};
    StreamCase c = ReadCase(input);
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
    Play(stream, *record, file, c);
    ZELK_StreamFree(stream);
    if (ZELKTEST_OpenFileCount() != 0) FuzzFault("freed stream left its file open");
    EndFuzzCase();
    return 0;
}
