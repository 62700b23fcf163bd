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
    uint32_t firstChunk;       // first chunk of the run, counted from 1
    uint32_t packetsPerChunk;
};

// An absent array is null with a zero count; each array holds exactly as
// many entries as its count says. The record owns every array and buffer
// and the decoder, but not the file.
struct StreamRecord {
    uint32_t flags;                       // stream flags as passed to HostCreateStream
    HostFile file;
    AlacDecoder* decoder;
    TimeToSampleEntry* timeToSample;
    uint32_t timeToSampleCount;
    uint32_t* packetSizes;
    uint32_t packetCount;                 // 0 when the track gives one size for all packets
    uint32_t* chunkOffsets;
    uint32_t chunkCount;                  // 0: packets lie back to back from dataStart
    SampleToChunkEntry* sampleToChunk;
    uint32_t sampleToChunkCount;
    uint32_t configSize;
    uint8_t* configBytes;
    uint32_t deliverPos;                  // staging samples already delivered (single-channel samples)
    uint32_t deliverCount;                // staging samples held
    uint32_t readBufferSize;              // largest packet size readBuffer has room for
    uint8_t* readBuffer;                  // readBufferSize + kPacketPadding bytes
    uint8_t* stagingBuffer;               // one decoded frame in the output format
    uint64_t lengthBytes;                 // decoded length in output bytes
    uint32_t byteRate;                    // average stored bytes per second
    uint32_t dataStart;                   // file position of the first packet
    uint32_t nextPacket;
};

// A new zero-filled record from the C allocator, or null.
StreamRecord* CreateStreamRecord(HostFile file);

// Frees the record and everything it owns; neither closes the file nor
// touches the host stream.
void ReleaseStream(StreamRecord* record);
