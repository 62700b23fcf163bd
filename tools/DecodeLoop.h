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

// The stream is waiting for data: reveal more of a still-arriving source
// (one arrival step). True when something new arrived; false on a source
// that does not arrive or has arrived whole.
bool RevealMore(const StreamSource& source);

// True when the stream ended; false with a message when the sink failed or
// the stream stopped making progress. A progress line goes to standard
// error on long decodes when it is a terminal.
bool DecodeToEnd(StreamHandle stream, const StreamFacts& facts, StreamSource* source, const PcmSink& sink,
                 std::string* error);
