/*
 * Turns a fuzz input into one played stream and stops the process at the first broken invariant.
 * RunStreamCase splits off the control bytes, opens the rest as a host file, builds the stream and
 * hands it, with its live record, to the target's play function. That function takes its buffer
 * from StartRequests and lets DecodePass pull data, which bounds its work by watching the record's
 * nextPacket move. A refused file or stream just ends the case.
 */
#include "StreamCase.h"

#include <cstdlib>

#include "host/PluginGlobals.h"
#include "index/PacketIndex.h"
#include "stream/StreamCreate.h"
#include "stream/StreamQueries.h"
#include "zelk/zelk.h"

namespace {

bool FileArriving(HostFile file) { return hostServices->HostFilePosition(file, kPosArriving) != 0; }

}  // namespace

StreamCase ReadStreamCase(FuzzInput& input) {
    StreamCase c{};
    const uint8_t mode = TakeByte(input);
    const uint8_t first = TakeByte(input);
    const uint8_t step = TakeByte(input);
    // One is added so that a request holds 1 to 65536 sample frames and is not empty even when the
    // bytes are missing.
    c.requestFrames = TakeBE16(input) + 1;
    c.seekFraction = TakeBE16(input);
    c.floatOutput = mode & 1;
    c.ragged = mode & 4;
    c.seekFirst = mode & 8;
    c.refusesSeeks = mode & 32;
    // Comes after all the takes, so input.size is the file's alone; unsized is set afterwards
    // because this assignment replaces the whole shape.
    c.shape = MakeFileShape(mode & 2, first, step, input.size);
    c.shape.unsized = mode & 16;
    return c;
}

// Scales the high and low parts apart: with length 200000 and fraction 32768, 3 * 32768 = 98304
// plus 3392 * 32768 >> 16 = 1696 gives 100000.
uint64_t SeekPoint(uint64_t length, uint32_t seekFraction) {
    return (length >> 16) * seekFraction + ((length & 0xFFFF) * seekFraction >> 16);
}

DecodePassResult DecodePass(StreamHandle stream, const StreamRecord& record, HostFile file,
                            const StreamCase& c, uint32_t maxPackets, uint32_t frameBytes, uint8_t* buffer,
                            uint32_t length) {
    // The record changes during the calls, so the limit counts from where this pass starts, which
    // a seek may have moved.
    const uint32_t firstPacket = record.nextPacket;
    DecodePassResult pass{0, false};
    uint32_t idleCalls = 0;
    for (;;) {
        const uint32_t result = ZELK_ChannelGetData(stream, buffer, length);
        const uint32_t written = result & ~kStreamProcEnded;
        if (written > length) FuzzFault("stream procedure wrote more than asked");
        if (!c.ragged && written % frameBytes != 0) FuzzFault("partial sample frame delivered");
        pass.delivered += written;
        // The last bytes may come together with the end flag, so they are counted before this
        // test.
        if (result & kStreamProcEnded) {
            pass.ended = true;
            return pass;
        }
        if (record.nextPacket - firstPacket >= maxPackets) return pass;
        if (written != 0) {
            idleCalls = 0;
            continue;
        }
        if (!c.shape.arriving || !FileArriving(file)) {
            // Only a request shorter than a sample frame may come back empty without the end flag.
            if (length >= frameBytes) FuzzFault("stream procedure made no progress");
            return pass;
        }
        ZELKTEST_Arrive(file, c.shape.step);
        if (++idleCalls > (1u << 20)) FuzzFault("arriving file never completed");
    }
}

Requests StartRequests(StreamHandle stream, const StreamCase& c) {
    ZELK_CHANNELINFO info{};
    ZELK_ChannelGetInfo(stream, &info);
    float bitRate = 0;
    ZELK_ChannelGetAttribute(stream, kAttributeBitRate, &bitRate);
    Requests r{};
    r.frameBytes = (info.chans ? info.chans : 1) * (c.floatOutput ? 4 : 2);
    r.length = c.requestFrames * r.frameBytes;
    // For 3 stereo 16-bit frames this makes 12 + 3 % 4 = 15 bytes; a frame count divisible by
    // frameBytes adds nothing.
    if (c.ragged) r.length += c.requestFrames % r.frameBytes;
    r.buffer = static_cast<uint8_t*>(std::malloc(r.length));
    return r;
}

void PlayThroughTheCuts(StreamHandle stream, const StreamRecord& record, HostFile file, const StreamCase& c,
                        uint32_t packetsPerPass) {
    const PacketIndex& index = record.index;
    if (index.playedStart > index.indexedFrames || index.playedEnd < index.playedStart) {
        FuzzFault("played range outside the indexed frames");
    }
    const Requests r = StartRequests(stream, c);
    if (r.buffer == nullptr) return;
    const uint64_t streamBytes = ZELK_ChannelGetLength(stream, 0);
    const bool known = streamBytes != ~uint64_t{0};
    if (known && streamBytes % r.frameBytes != 0) FuzzFault("length not in whole sample frames");
    // While packets may still come, a declared duration may stand for the
    // length; once all are indexed, the length is the played frames.
    const uint64_t played = PlayedFrames(index);
    const uint64_t frames = streamBytes / r.frameBytes;
    if (known && (record.extender != nullptr ? frames < played : frames != played)) {
        FuzzFault("length is not the played frames");
    }
    if (c.seekFirst && known) {
        ZELK_ChannelSetPosition(stream, SeekPoint(streamBytes, c.seekFraction), 0);
    }
    DecodePass(stream, record, file, c, packetsPerPass, r.frameBytes, r.buffer, r.length);
    if (known) {
        ZELK_ChannelSetPosition(stream, SeekPoint(streamBytes, c.seekFraction), 0);
        DecodePass(stream, record, file, c, packetsPerPass, r.frameBytes, r.buffer, r.length);
        // Asked again because decoding may have indexed more packets and so changed the length.
        const uint64_t now = ZELK_ChannelGetLength(stream, 0);
        // A length under one sample frame would wrap the subtraction below.
        if (now != ~uint64_t{0} && now >= r.frameBytes) {
            ZELK_ChannelSetPosition(stream, now - r.frameBytes, 0);
            DecodePass(stream, record, file, c, packetsPerPass, r.frameBytes, r.buffer, r.length);
        }
    }
    std::free(r.buffer);
}

int RunStreamCase(const uint8_t* data, size_t size, PlayStream play) {
    UseStandInHost();
    ZELKTEST_Reset();
    FuzzInput input{data, size};
    const StreamCase c = ReadStreamCase(input);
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
    // The record is the fifth argument of the recorded call; the reference must not be used once
    // the stream is freed.
    const auto* record = reinterpret_cast<const StreamRecord*>(ZELKTEST_LastCall("HostCreateStream")[4]);
    // Set only now, so that construction could still seek, and cleared after play so that the next
    // input starts without it.
    if (c.refusesSeeks) ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_SEEK, 1);
    play(stream, *record, file, c);
    ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_SEEK, 0);
    ZELK_StreamFree(stream);
    if (ZELKTEST_OpenFileCount() != 0) FuzzFault("freed stream left its file open");
    EndFuzzCase();
    return 0;
}
