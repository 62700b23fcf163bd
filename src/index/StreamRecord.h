// All state of one stream. Created zero-filled by the track walk; completed
// by stream construction; released with ReleaseStream.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

struct AlacDecoder;

struct TimeToSampleEntry {
    uint32_t count;     // packets in the run
    uint32_t duration;  // sample frames per packet
};

struct SampleToChunkEntry {
    uint32_t firstChunk;  // first chunk of the run, counted from 1
    uint32_t packetsPerChunk;
};

// Packets firstPacket up to the next run's first packet (or packetCount)
// each last duration sample frames; the run begins at sample frame
// firstFrame. Neighbouring runs differ in duration.
struct DurationRun {
    uint64_t firstFrame;
    uint32_t firstPacket;
    uint32_t duration;
};

// The movie fragments of a track whose 'moov' holds 'mvex': the defaults
// its 'trex' gives and how far the top-level boxes have been read.
struct FragmentTrack {
    uint32_t trackId;             // from the track's 'tkhd'
    uint32_t defaultDescription;  // 'trex' defaults, used where 'tfhd' gives none
    uint32_t defaultDuration;
    uint32_t defaultSize;
    uint64_t nextBox;         // file position of the next top-level box to read
    uint64_t declaredFrames;  // whole track's length from 'mehd' in sample frames, 0 when absent
    bool present;             // the track is fragmented
    bool open;                // more fragments may follow nextBox
};

// An absent array is null with a zero count; each array holds exactly as
// many entries as its count says. The record owns every array and buffer
// and the decoder, but not the file.
//
// The walk loads the track's tables (timeToSample, packetSizes,
// chunkOffsets, sampleToChunk) as the file gives them; the packet index is
// then built from them and the other three are freed: packetSizes keeps the
// size of every indexed packet,
// packetCount counts the packets that have both a size and a duration, and
// the stretches and duration runs answer where a packet lies and when it
// plays. Fragments append to the same index.
struct StreamRecord {
    uint32_t flags;  // stream flags as passed to HostCreateStream
    HostFile file;
    AlacDecoder* decoder;
    TimeToSampleEntry* timeToSample;
    uint32_t timeToSampleCount;
    uint32_t* packetSizes;
    uint32_t packetCount;
    uint64_t* chunkOffsets;  // from 'stco' or 'co64'
    uint32_t chunkCount;     // 0: packets lie back to back from the first packet
    SampleToChunkEntry* sampleToChunk;
    uint32_t sampleToChunkCount;
    uint32_t configSize;
    uint8_t* configBytes;
    uint32_t deliverPos;      // staging samples already delivered (single-channel samples)
    uint32_t deliverCount;    // staging samples held
    uint32_t readBufferSize;  // largest packet size readBuffer has room for
    uint8_t* readBuffer;      // readBufferSize + kPacketPadding bytes
    uint8_t* stagingBuffer;   // one decoded frame in the output format
    uint64_t lengthBytes;     // decoded length in output bytes
    uint32_t byteRate;        // average stored bytes per second
    uint64_t dataStart;       // file position of the first packet
    uint32_t nextPacket;

    // The packet index (see PacketIndex.h).
    uint32_t packetCapacity;  // entries packetSizes has room for
    // Once no more packets will be appended and every size fits 16 bits,
    // the sizes are kept here in half the memory and packetSizes is null
    // (packetCount entries; most packets of most tracks are below 64 KiB).
    uint16_t* narrowPacketSizes;
    // A stretch is a run of packets that lie back to back in the file,
    // stretchOffsets[s] being where packet stretchFirstPackets[s] starts;
    // all ones for packets that cannot be reached. No stretch holds more
    // than kPacketsPerStretch packets, so an offset costs a bounded sum.
    uint64_t* stretchOffsets;
    uint32_t* stretchFirstPackets;
    uint32_t stretchCount;
    uint32_t stretchCapacity;
    uint32_t stretchFill;  // packets in the last stretch
    uint64_t stretchEnd;   // file position after the last stretch's last packet
    DurationRun* durationRuns;
    uint32_t durationRunCount;
    uint32_t durationRunCapacity;
    uint64_t indexedFrames;  // sample frames of the indexed packets
    uint64_t indexedBytes;   // stored bytes of the indexed packets
    // Sample frames of the indexed packets that are not played: the first
    // leadingFrames (an encoder's priming) and the last trailingFrames (the
    // padding of the last packet), as a container that records them says.
    // Positions, the length and the bit rate count only the frames between.
    // Both 0 where the container records none, as in MP4.
    uint64_t leadingFrames;
    uint64_t trailingFrames;
    // Packet durations come in the track's media timescale; where that is
    // not the codec configuration's sample rate they are turned into sample
    // frames through the running media time, so rounding never drifts.
    // Either being 0 (not known) leaves durations as sample frames.
    uint32_t mediaTimescale;    // from 'mdhd'
    uint32_t sampleRate;        // from the codec configuration
    uint64_t indexedMediaTime;  // media time of the indexed packets
    // Where the last lookups ended: playing asks for one packet after the
    // other, and these make each answer cost the same however long the file.
    mutable uint32_t stretchCursor;
    mutable uint32_t durationCursor;
    FragmentTrack fragments;
};

// A new zero-filled record from the C allocator, or null.
StreamRecord* CreateStreamRecord(HostFile file);

// Frees the record and everything it owns; neither closes the file nor
// touches the host stream.
void ReleaseStream(StreamRecord* record);
