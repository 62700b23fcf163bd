// A Matroska file through the whole plug-in path, as the host drives it:
// the stream is built over the input (the container choice hands it to the
// Matroska reader), queried, decoded in requests of a chosen size, sought to
// a chosen point and to its last frame (where DiscardPadding and the last
// frame's own length cut the end), decoded again there, and freed; a file
// still arriving is indexed by the reader's extender as it comes. Inputs
// that are not EBML go to the other readers, which the stream, caf and walk
// targets cover; this one's seeds and dictionary keep it on Matroska.
//
// The control bytes of StreamCase.h, then the file.
//
// libFuzzer dictionary: mkv.dict
#include <cstdint>

#include "FuzzHost.h"
#include "FuzzInput.h"
#include "StreamCase.h"
#include "stream/StreamRecord.h"
#include "zelk/zelk.h"

namespace {

// Packets one pass decodes at most. The seeds hold two to twelve packets,
// so a pass from the start reaches the last packet and the cut at the end
// in most; the seek to the last frame reaches it in long files that
// mutations made.
constexpr uint32_t kPacketsPerPass = 8;

void Play(StreamHandle stream, const StreamRecord& record, HostFile file, const StreamCase& c) {
    PlayThroughTheCuts(stream, record, file, c, kPacketsPerPass);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunStreamCase(data, size, Play);
}
