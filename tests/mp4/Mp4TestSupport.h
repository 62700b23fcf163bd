// Plug-in code of the MP4 layer linked into the test, over the stand-in host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginGlobals.h"
#include "index/ContainerTrack.h"
#include "mp4/TrackWalk.h"
#include "stream/StreamRecord.h"
#include "support/LinkedHostTest.h"
#include "zelk/zelk.h"

// The MP4 tests' fixture; the name is part of their test names.
using HostTest = LinkedHostTest;

// How a test file reaches the walk.
enum class Source {
    kLocal,            // a complete file in memory
    kArrivingAll,      // still arriving, every byte already there
    kArrivingTrickle,  // still arriving: 40 bytes there, 64 more per waiting read
    kUnsized           // complete, but cannot tell its length
};

HostFile OpenSource(const std::vector<uint8_t>& bytes, Source source);

// Index of the first occurrence of the four characters in the bytes; fails
// the test when they are missing.
uint64_t MarkerOffset(const std::vector<uint8_t>& bytes, const char* marker);

// The MP4 reader's track in a stream record without a decoder, for the
// index's questions and seeking in both modes; null when the reader
// refused, with its code set as the host's error.
StreamRecord* OpenMp4Record(HostFile file);

// Lets the reader index what has arrived since; kFinished (and nothing
// done) once the index is complete.
IndexGrowth ExtendIndex(StreamRecord& record);

// The box walk alone, as the reader begins with it, in a record like
// OpenMp4Record's: the file stays where the walk left it, and *place says
// where the walk found the first packet.
StreamRecord* WalkMp4Record(HostFile file, FirstPacketPlace* place);
