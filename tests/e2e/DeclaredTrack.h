// What a fixture's track declares, read by the test itself.
#pragma once

#include <cstdint>
#include <vector>

// The sum of its packet durations (a remuxed track may declare its last
// packet with duration 0) and sizes, where the media data's payload
// starts, and whether the track is in movie fragments.
struct DeclaredTrack {
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t mediaStart = 0;
    bool fragmented = false;
};
DeclaredTrack ReadDeclaredTrack(const std::vector<uint8_t>& file);

// The average bit rate in kilobits per second the stream reports: stored
// bytes per second of audio, in whole bytes, times 0.008 in single precision.
float DeclaredKilobitsPerSecond(const DeclaredTrack& track, uint32_t sampleRate);
