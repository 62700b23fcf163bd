// Plug-in code of the MP4 layer linked into the test, over the stand-in host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginGlobals.h"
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
