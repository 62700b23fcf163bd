// Finding the packet that holds a played sample frame, for seeking: the
// index's question, and the move to the packet that the stream makes.
#pragma once

#include <cstdint>

#include "stream/StreamRecord.h"

// Positions are played sample frames. Normal mode: positions the file at
// the packet holding played frame `target`, sets nextPacket and returns the
// packet's first played frame, or -1 (nothing moved) when no indexed packet
// holds it or the file cannot be positioned. Check-only: 1 when that
// packet's first byte has arrived (lies below the end of the data received,
// or of the file), 0 when not, -1 when no packet holds the target; nothing
// is moved.
int64_t FindPacketAt(StreamRecord& record, uint64_t target, bool checkOnly);
