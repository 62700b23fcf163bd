// Our side of the benchmark: the stand-in host pulls 16-bit output from a
// plug-in stream over an in-memory copy of the file, as an application that
// plays the file through the host would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The host pulls in requests of this size.
constexpr uint32_t kPullBytes = 64 * 1024;

// Loads the plug-in into the stand-in host once. False with a message on
// stderr when it cannot.
bool LoadPlugin(const std::string& pluginPath);

// Opens a stream on the file bytes, pulls until the end and gives the time
// of the pulling alone, in seconds, with the bytes delivered. Negative when
// no stream could be made.
double PluginTimeDecode(const std::vector<uint8_t>& file, uint64_t* bytesDelivered);

// Opens a stream on the file bytes and frees it without pulling: the
// set-up of PluginTimeDecode alone.
bool PluginOpenOnly(const std::vector<uint8_t>& file);

// Pulls the whole stream and keeps its interleaved 16-bit output.
bool PluginDecodePcm16(const std::vector<uint8_t>& file, std::vector<int16_t>& pcm);

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
