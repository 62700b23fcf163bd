// All state of one stream: the value the host hands back to every call of
// the stream. Built by stream construction from what the container reader
// gave (the packet index, the configuration bytes, the extender); released
// with ReleaseStream.
//
// Results: the stream's entries answer the host in the host's own terms
// (a host error code set with HostSetError, 0 or all ones on failure);
// inside, the decode procedure's steps give a PacketOutcome, and a reader's
// or the decoder's results are turned into these at the call.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "index/ContainerTrack.h"
#include "index/PacketIndex.h"

struct AlacDecoder;

// The record owns every buffer, the index, the extender and the decoder,
// but not the file. Every owned pointer is null or the only reference to
// its block.
struct StreamRecord {
    uint32_t flags = 0;  // stream flags as passed to HostCreateStream
    HostFile file = 0;
    AlacDecoder* decoder = nullptr;
    uint32_t configSize = 0;
    uint8_t* configBytes = nullptr;
    uint32_t deliverPos = 0;           // staging samples already delivered (single-channel samples)
    uint32_t deliverCount = 0;         // staging samples held
    uint32_t readBufferSize = 0;       // largest packet size readBuffer has room for
    uint8_t* readBuffer = nullptr;     // readBufferSize + kPacketPadding bytes
    uint8_t* stagingBuffer = nullptr;  // one decoded frame in the output format
    uint64_t lengthBytes = 0;          // decoded length in output bytes
    uint32_t byteRate = 0;             // average stored bytes per second
    uint64_t dataStart = 0;            // file position of the first packet
    uint32_t nextPacket = 0;
    PacketIndex index;
    // The container reader's means of indexing packets that come later;
    // null once the index is complete.
    IndexExtender* extender = nullptr;
};

// A new record from the C allocator that takes over the track's index,
// configuration and extender (the track is left empty); null when memory
// runs out, the track then untouched.
StreamRecord* CreateStreamRecord(HostFile file, ContainerTrack& track);

// Frees the record and everything it owns; neither closes the file nor
// touches the host stream.
void ReleaseStream(StreamRecord* record);
