// The packet index: every packet of a track, whatever container listed it,
// as sizes, stretches of packets that lie back to back in the file and runs
// of equal durations, with the range of sample frames that is played.
// Container readers build it (IndexAppend.h); the stream asks it questions
// (below), none of which changes what it answers. It knows nothing of the
// host, the decoder or any container.
//
// Results: questions answer with a value and, where a packet may be
// missing, a bool that is true when the answer was written; offsets and
// frames use kNoPosition for "none".
#pragma once

#include <cstdint>

#include "base/NoPosition.h"

// Packets firstPacket up to the next run's first packet (or packetCount)
// each last duration sample frames; the run begins at sample frame
// firstFrame. Neighbouring runs differ in duration.
struct DurationRun {
    uint64_t firstFrame;
    uint32_t firstPacket;
    uint32_t duration;
};

// A value-initialised index is empty and plays every frame. Each array
// holds exactly as many entries as its count says and is owned by the index
// (ReleasePacketIndex).
struct PacketIndex {
    uint32_t* packetSizes = nullptr;  // packetCount entries, room for packetCapacity
    uint32_t packetCount = 0;
    uint32_t packetCapacity = 0;
    // Once no more packets will be appended and every size fits 16 bits,
    // the sizes are kept here in half the memory and packetSizes is null
    // (most packets of most tracks are below 64 KiB).
    uint16_t* narrowPacketSizes = nullptr;
    // A stretch is a run of packets that lie back to back in the file, or
    // each the same number of bytes after the one before, stretchOffsets[s]
    // being where packet stretchFirstPackets[s] starts;
    // kNoPosition for packets that cannot be reached. No stretch holds more
    // than kPacketsPerStretch packets, so an offset costs a bounded sum.
    uint64_t* stretchOffsets = nullptr;
    uint32_t* stretchFirstPackets = nullptr;
    // Bytes between one packet's end and the next one's start in stretch s
    // (a Matroska block's header between one-frame blocks); null while
    // every stretch's packets lie back to back, as in every other container.
    uint16_t* stretchGaps = nullptr;
    uint32_t stretchCount = 0;
    uint32_t stretchCapacity = 0;
    uint32_t stretchFill = 0;  // packets in the last stretch
    uint64_t stretchEnd = 0;   // file position after the last stretch's last packet
    DurationRun* durationRuns = nullptr;
    uint32_t durationRunCount = 0;
    uint32_t durationRunCapacity = 0;
    uint64_t indexedFrames = 0;  // sample frames of the indexed packets
    uint64_t indexedBytes = 0;   // stored bytes of the indexed packets
    // The played range: of the indexed sample frames, [playedStart,
    // playedEnd) are delivered (an encoder's priming, a cut's edit, a
    // writer's padding stay in their packets and are decoded, but not
    // heard). playedEnd kNoPosition plays to the end of the indexed frames,
    // however many more are appended. Positions, the length and the bit
    // rate count played frames only.
    uint64_t playedStart = 0;
    uint64_t playedEnd = kNoPosition;
    // Packet durations come in the container's timescale; where that is not
    // the codec configuration's sample rate they are turned into sample
    // frames through the running media time, so rounding never drifts.
    // Either being 0 (not known) leaves durations as sample frames.
    uint32_t mediaTimescale = 0;
    uint32_t sampleRate = 0;
    uint64_t indexedMediaTime = 0;  // media time of the indexed packets
    // Where the last lookups ended: playing asks for one packet after the
    // other, and these make each answer cost the same however long the file.
    mutable uint32_t stretchCursor = 0;
    mutable uint32_t durationCursor = 0;
};

// Frees every array and leaves an empty index.
void ReleasePacketIndex(PacketIndex& index);

// True with both outputs written when the index holds packet n.
bool GetPacketInfo(const PacketIndex& index, uint32_t n, uint32_t* duration, uint32_t* size);

// File offset of packet n's first byte, or kNoPosition.
uint64_t GetPacketOffset(const PacketIndex& index, uint32_t n);

// Sample frame at which packet n starts, counted over all indexed frames
// (those before the played range included); indexedFrames when n is not
// indexed.
uint64_t GetPacketStartFrame(const PacketIndex& index, uint32_t n);

// Sample frames that are played: those of the played range that are indexed.
uint64_t PlayedFrames(const PacketIndex& index);
// Of the first `frames` sample frames of the track (indexed or not, as a
// length declared ahead of the packets), those of the played range.
uint64_t PlayedFramesWithin(const PacketIndex& index, uint64_t frames);
// Stored bytes of the indexed packets that hold a played frame: packets
// wholly before or after the played range are left out, so that a bit
// rate over the played frames is that of what is played.
uint64_t PlayedPacketBytes(const PacketIndex& index);

// Of the m sample frames decoded from packet n, the played ones are
// [*first, *end): all of them unless the packet holds frames outside the
// played range. *first == *end when none is played.
void PlayedPartOfPacket(const PacketIndex& index, uint32_t n, uint32_t m, uint32_t* first, uint32_t* end);

// The packet that holds a played frame.
struct PacketOfFrame {
    uint32_t packet;
    uint64_t firstPlayedFrame;  // the packet's first played frame, counted in played frames
    uint64_t offset;            // where the packet starts in the file, or kNoPosition
};

// Positions are played sample frames, counted from the range's first. True
// with *found written when an indexed packet holds played frame target.
bool FindPacketOfPlayedFrame(const PacketIndex& index, uint64_t target, PacketOfFrame* found);

// The sample frame nearest media time t of the index's timescale (t itself
// when durations are sample frames already); saturates at kNoPosition.
uint64_t FrameAtMediaTime(const PacketIndex& index, uint64_t t);
