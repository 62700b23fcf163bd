// What a fixture's track declares, read by the test itself.
#pragma once

#include <cstdint>
#include <vector>

// The sum of its packet durations (a remuxed track may declare its last
// packet with duration 0), whether it gives one size for all packets (a
// stream is then built without packets and plays nothing), and where the
// media data's payload starts.
struct DeclaredTrack {
    uint64_t packetBytes = 0;  // the stored bytes of all its packets

    uint64_t frames = 0;
    bool constantPacketSize = false;
    uint64_t mediaStart = 0;
};
DeclaredTrack ReadDeclaredTrack(const std::vector<uint8_t>& file);
