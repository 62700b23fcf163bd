// Plug-in code linked into the test, talking to the stand-in host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "stream/StreamRecord.h"
#include "support/Fixtures.h"
#include "support/LinkedHostTest.h"
#include "zelk/zelk.h"

// Points the plug-in's globals at the stand-in, starts from a clean host of
// the version the plug-in needs, and checks the fixtures are there.
class StreamTest : public LinkedHostTest {
protected:
    void SetUp() override;
};

struct OpenedStream {
    StreamHandle handle = 0;
    StreamRecord* record = nullptr;  // the stream's user value
    HostFile file = 0;
};

// A stream built by StreamCreateFromFile over the host file.
OpenedStream OpenHostFile(HostFile file, uint32_t flags);
// A stream built by StreamCreateFromFile over a host file of the bytes.
OpenedStream OpenBytes(const std::vector<uint8_t>& bytes, uint32_t flags, uint32_t fileFlags = 0);
OpenedStream OpenFixture(const Fixture& fixture, uint32_t flags, uint32_t fileFlags = 0);

// A fixture for a test that needs one of its kind; fails the test if none.
const Fixture& RequireFixture(uint32_t channels, uint32_t bitDepth);
