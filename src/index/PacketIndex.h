// Answers packet size, duration, offset and position questions from the
// packet index of a StreamRecord: a container's packets turned into stretches
// of packets that lie back to back and runs of equal durations, and the
// packets of any movie fragments appended to them. Each question costs a
// binary search at most, and a step from the answer before when packets are
// asked for one after the other.
#pragma once

#include <cstdint>

#include "index/StreamRecord.h"

// True with both outputs written when the index holds packet n.
bool GetPacketInfo(const StreamRecord& record, uint32_t n, uint32_t* duration, uint32_t* size);

// File offset of packet n's first byte, or all ones.
uint64_t GetPacketOffset(const StreamRecord& record, uint32_t n);

// Normal mode: positions the file at the packet holding the sample frame
// `target`, sets nextPacket and returns the packet's first sample frame, or
// -1. Check-only: 1 when that packet's first byte has arrived (is below the
// end of the file), 0 when not, -1 when no packet holds the target.
int64_t FindPacketAt(StreamRecord& record, uint64_t target, bool checkOnly);
