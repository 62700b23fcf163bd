// The whole plug-in path as the host drives it: construct a stream over the
// input, query it, decode it to the end in requests of a chosen size, seek,
// decode again and free it.
//
// The control bytes of StreamCase.h, then the file.
//
// libFuzzer dictionary: mp4.dict
#include <cstdint>
#include <cstdlib>

#include "FuzzHost.h"
#include "FuzzInput.h"
#include "StreamCase.h"
#include "stream/StreamRecord.h"
#include "zelk/zelk.h"

namespace {

// Packets one pass decodes at most. Decoding is most of an input's time,
// and most of that went to the long seeds and what was made of them, whose
// every packet takes the paths of the first few; the paths of later packets
// (the next chunk, the next fragment, the end) stay within reach, since the
// seek between the passes lands anywhere in the stream. Over the corpus of
// a run, 4 reach the coverage of decoding to the end (2 do not) at a third
// more inputs a second.
constexpr uint32_t kPacketsPerPass = 4;

void Seek(StreamHandle stream, const StreamCase& c) {
    uint64_t length = ZELK_ChannelGetLength(stream, 0);
    if (length == ~uint64_t{0}) return;
    ZELK_ChannelSetPosition(stream, SeekPoint(length, c.seekFraction), 0);
}

void Play(StreamHandle stream, const StreamRecord& record, HostFile file, const StreamCase& c) {
    const Requests r = StartRequests(stream, c);
    if (r.buffer == nullptr) return;
    if (c.seekFirst) Seek(stream, c);
    DecodePass(stream, record, file, c, kPacketsPerPass, r.frameBytes, r.buffer, r.length);
    Seek(stream, c);
    DecodePass(stream, record, file, c, kPacketsPerPass, r.frameBytes, r.buffer, r.length);
    std::free(r.buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunStreamCase(data, size, Play);
}
