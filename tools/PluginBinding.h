// alacdec's link to the plug-in: loaded into the stand-in host, its exports
// resolved by name, and streams created by the route asked for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Options.h"
#include "zelk/zelk.h"

struct PluginBinding {
    uint32_t plugin = 0;  // the host's number for the loaded plug-in
    uint32_t (*createFile)(uint32_t, const void*, uint64_t, uint64_t, uint32_t) = nullptr;
    uint32_t (*createUrl)(const void*, uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    uint32_t (*createFileUser)(uint32_t, uint32_t, const void*, uint32_t) = nullptr;
    StreamHandle (*createFromFile)(HostFile, uint32_t) = nullptr;  // face 1
};

// The source a stream reads, kept alive as long as the stream.
struct StreamSource {
    std::FILE* userFile = nullptr;  // --via user: what the callbacks read
    std::vector<uint8_t> bytes;     // --arrive: the whole input
    HostFile arrivingFile = 0;      // the host file to reveal more of, if any
    uint64_t arriveStep = 0;
};

// False with a message when the plug-in cannot be loaded or lacks an export.
bool BindPlugin(const std::string& path, PluginBinding* binding, std::string* error);
// The stream, or 0 with the host error set (or *error filled for a local
// failure such as an unreadable input).
StreamHandle OpenStream(const PluginBinding& binding, const Options& options, StreamSource* source,
                        std::string* error);
void CloseSource(StreamSource* source);
