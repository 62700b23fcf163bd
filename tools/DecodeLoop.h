// Pulls decoded PCM out of a stream until it ends and hands it to a sink.
#pragma once

#include <cstdint>
#include <string>

#include "PluginBinding.h"
#include "StreamFacts.h"

struct PcmSink {
    bool (*write)(void* context, void* pcm, uint32_t bytes);
    void* context;
};

// True when the stream ended; false with a message when the sink failed or
// the stream stopped making progress. A progress line goes to standard
// error on long decodes when it is a terminal.
bool DecodeToEnd(StreamHandle stream, const StreamFacts& facts, StreamSource* source,
                 const PcmSink& sink, std::string* error);
