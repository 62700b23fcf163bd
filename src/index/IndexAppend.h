// Growing a packet index: packets are appended in
// playing order, each to the stretch begun last. Used when the index is
// built from a track's tables and when movie fragments are read.
#pragma once

#include <cstdint>

#include "index/PacketIndex.h"

// Packets of one stretch: finding a packet's offset adds at most this many
// sizes, and the stretches cost 12 bytes per this many packets or fewer.
constexpr uint32_t kPacketsPerStretch = 64;
// No track is indexed beyond this many packets: days of audio at any frame
// length, and an index of at most 128 MiB of sizes, whatever the counts in
// a file say.
constexpr uint32_t kMaxIndexedPackets = 1u << 25;

// Starts a stretch whose first packet lies at offset (kNoPosition: the
// packets that follow cannot be reached). False when memory runs out.
bool BeginStretch(PacketIndex& index, uint64_t offset);

// Appends a packet to the stretch begun last, its duration in the track's
// media timescale; false when memory runs out or the index is full. A
// stretch is begun first.
bool AppendPacket(PacketIndex& index, uint32_t size, uint32_t mediaDuration);

// Appends a packet that starts at offset: to the stretch begun last when
// it follows that stretch's packets by the same number of bytes as they
// follow one another (the second packet of a stretch sets that number, up
// to 65535), else as the first of a stretch of its own. False when memory
// runs out or the index is full.
bool AppendPacketAt(PacketIndex& index, uint64_t offset, uint32_t size, uint32_t mediaDuration);

// Gives back the room that growing left unused, once no more packets will
// be appended, and keeps the sizes in 16 bits when they all fit: no packet
// can be appended after it. Keeps the arrays as they are when memory is
// short.
void FitIndexToSize(PacketIndex& index);

// True when count more packets would still fit the index's bound.
bool IndexHasRoomFor(const PacketIndex& index, uint64_t count);
