// A CAF file through the whole plug-in path, as the host drives it: the
// stream is built over the input (the container choice hands it to the CAF
// reader), queried, decoded in requests of a chosen size, sought to a chosen
// point and to its last frame (where the table's remainder frames are cut),
// decoded again there, and freed. Inputs that are not CAF are refused by the
// container choice's first read or go to the MP4 walk, which the stream and
// walk targets cover; this one's seeds and dictionary keep it on CAF.
//
// The control bytes of StreamCase.h, then the file.
//
// libFuzzer dictionary: caf.dict
#include <cstdint>

#include "FuzzHost.h"
#include "FuzzInput.h"
#include "StreamCase.h"
#include "stream/StreamRecord.h"
#include "zelk/zelk.h"

namespace {

// Packets one pass decodes at most. The seeds hold one to three packets,
// so a pass from the start reaches the priming cut, the last packet and
// the remainder cut; the seek to the last frame reaches them in a long
// table that mutations made.
constexpr uint32_t kPacketsPerPass = 8;

void Play(StreamHandle stream, const StreamRecord& record, HostFile file, const StreamCase& c) {
    PlayThroughTheCuts(stream, record, file, c, kPacketsPerPass);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunStreamCase(data, size, Play);
}
