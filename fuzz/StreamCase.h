// What the stream and CAF targets share: the control bytes that choose how
// the host drives a stream, the construction and release of the stream with
// the host's checks around them, and the pass that calls the stream
// procedure as the host would. Both targets' corpora begin with these bytes:
//   0     bit 0 float output, bit 1 still-arriving file, bit 2 requests that
//         are not whole sample frames, bit 3 seek before the first decode,
//         bit 4 a source that cannot tell its length, bit 5 a source that
//         refuses every seek once the stream is built (a pipe, a live
//         download: readers that index as they play must read forward)
//   1, 2  arriving file: first bytes there (x32), arrival step (x16 + 1)
//   3, 4  request size in sample frames, big-endian (+1)
//   5, 6  seek position as a fraction of the length (/65536)
#pragma once

#include <cstddef>
#include <cstdint>

#include "FuzzHost.h"
#include "FuzzInput.h"
#include "host/HostInterface.h"
#include "stream/StreamRecord.h"

struct StreamCase {
    bool floatOutput;
    bool ragged;
    bool seekFirst;
    bool refusesSeeks;
    uint32_t requestFrames;
    uint32_t seekFraction;
    FuzzFileShape shape;
};

// Takes the seven control bytes; what remains of the input is the file.
StreamCase ReadStreamCase(FuzzInput& input);

// The position seekFraction/65536 of the way through length, without
// overflowing for any 64-bit length.
uint64_t SeekPoint(uint64_t length, uint32_t seekFraction);

struct DecodePassResult {
    uint64_t delivered;  // bytes the stream procedure wrote
    bool ended;          // it reported the end
};

// Calls the stream procedure with requests of length bytes until it reports
// the end or has read maxPackets packets. Every call must either write
// something or set the end flag, except while an arriving file still has
// bytes to come; a bounded number of calls without progress is a hang in
// the making.
DecodePassResult DecodePass(StreamHandle stream, const StreamRecord& record, HostFile file,
                            const StreamCase& c, uint32_t maxPackets, uint32_t frameBytes, uint8_t* buffer,
                            uint32_t length);

// The requests a case makes of a stream: the bytes of a sample frame, the
// length of each request (with a ragged remainder when the case asks for
// one) and a buffer of exactly that length, so that a write past it is
// caught. The stream's information and bit rate are asked first, as a host
// asks them. buffer is null when it cannot be had; the caller frees it.
struct Requests {
    uint32_t frameBytes;
    uint32_t length;
    uint8_t* buffer;
};
Requests StartRequests(StreamHandle stream, const StreamCase& c);

// The play of a container whose files cut the played range (priming,
// remainder, padding): the length checked against the played frames (at
// least them while the reader may index more), a pass from the start (or
// from the seek point), one from the seek point and one from the last
// played frame, whose packet is the one the end's cut falls in.
void PlayThroughTheCuts(StreamHandle stream, const StreamRecord& record, HostFile file, const StreamCase& c,
                        uint32_t packetsPerPass);

// What a target does with a stream that was built: the record is the one the
// stream was created with, as the host was handed it.
using PlayStream = void (*)(StreamHandle stream, const StreamRecord& record, HostFile file,
                            const StreamCase& c);

// One fuzz case: the control bytes, then a stream over the rest as the host
// opens it. A refused construction must leave no stream (the file stays the
// caller's, and is closed); a built one is played, freed, and must not leave
// its file open.
int RunStreamCase(const uint8_t* data, size_t size, PlayStream play);
