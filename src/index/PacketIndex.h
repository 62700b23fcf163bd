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

// Sample frame at which packet n starts, counted over all indexed frames
// (the leading frames included); n is an indexed packet.
uint64_t GetPacketStartFrame(const StreamRecord& record, uint32_t n);

// Sample frames that are played: the indexed ones without the leading and
// trailing frames.
uint64_t PlayedFrames(const StreamRecord& record);

// Of the m sample frames decoded from packet n, the played ones are
// [*first, *end): all of them unless the packet holds leading or trailing
// frames. *first == *end when none is played.
void PlayedPartOfPacket(const StreamRecord& record, uint32_t n, uint32_t m, uint32_t* first, uint32_t* end);

// Positions are played sample frames, counted from the first frame after
// the leading ones. Normal mode: positions the file at the packet holding
// the played frame `target`, sets nextPacket and returns the first played
// frame of that packet, or -1. Check-only: 1 when that packet's first byte
// has arrived (is below the end of the file), 0 when not, -1 when no
// packet holds the target.
int64_t FindPacketAt(StreamRecord& record, uint64_t target, bool checkOnly);
