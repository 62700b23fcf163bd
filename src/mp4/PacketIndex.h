// Answers packet size, duration, offset and position questions from the
// sample tables of a StreamRecord. Nothing is cached between calls.
#pragma once

#include <cstdint>

#include "mp4/StreamRecord.h"

// True with both outputs written when the tables describe packet n.
bool GetPacketInfo(const StreamRecord& record, uint32_t n, uint32_t* duration, uint32_t* size);

// File offset of packet n's first byte, or all ones.
uint64_t GetPacketOffset(const StreamRecord& record, uint32_t n);

// Normal mode: positions the file at the packet holding the sample frame
// `target`, sets nextPacket and returns the packet's first sample frame, or
// -1. Check-only: 1 when that packet's first byte has arrived (is below the
// end of the file), 0 when not, -1 when no packet holds the target.
int64_t FindPacketAt(StreamRecord& record, uint64_t target, bool checkOnly);
