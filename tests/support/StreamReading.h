// Reading a host stream, as a player would.
#pragma once

#include <cstdint>
#include <vector>

#include "zelk/zelk.h"

struct ReadOutcome {
    std::vector<uint8_t> bytes;
    bool ended = false;    // the end flag came
    bool overran = false;  // a call wrote beyond its length or returned more than asked
    uint32_t waits = 0;    // calls that came back short without the end flag
};

// Calls ZELK_ChannelGetData with `request` bytes (or with the sizes of
// `pattern` in turn) until the end flag. A short call without the flag on a
// still-arriving file reveals `step` more bytes of arrivingFile; a stream
// that keeps delivering nothing stops the read (ended stays false).
ReadOutcome ReadToEnd(StreamHandle stream, uint32_t request, HostFile arrivingFile = 0, uint64_t step = 0);
ReadOutcome ReadToEndInPattern(StreamHandle stream, const std::vector<uint32_t>& pattern,
                               HostFile arrivingFile = 0, uint64_t step = 0);
// Up to `bytes` bytes (less only at the end).
std::vector<uint8_t> ReadBytes(StreamHandle stream, uint64_t bytes);

// The host file attached to a stream (for feeding arrivals).
HostFile AttachedFile(StreamHandle stream);

// A read with a bound on the calls, for streams that may never end.
struct PlayResult {
    std::vector<uint8_t> bytes;
    uint32_t calls = 0;
    bool ended = false;
    bool idleCall = false;  // a call that wrote nothing and did not end
};
// Calls the stream procedure with requests of requestBytes until the end
// flag or maxCalls calls. On a still-arriving file, a call that wrote
// nothing and did not end lets `step` more bytes of arrivingFile arrive.
PlayResult PlayStream(StreamHandle stream, uint32_t requestBytes, uint32_t maxCalls,
                      HostFile arrivingFile = 0, uint64_t step = 0);
