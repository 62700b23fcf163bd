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
#include <cstdlib>

#include "FuzzHost.h"
#include "FuzzInput.h"
#include "StreamCase.h"
#include "index/PacketIndex.h"
#include "stream/StreamQueries.h"
#include "stream/StreamRecord.h"
#include "zelk/zelk.h"

namespace {

// Packets one pass decodes at most. The seeds hold one to three packets,
// so a pass from the start reaches the priming cut, the last packet and
// the remainder cut; the seek to the last frame reaches them in a long
// table that mutations made.
constexpr uint32_t kPacketsPerPass = 8;

void Play(StreamHandle stream, const StreamRecord& record, HostFile file, const StreamCase& c) {
    const PacketIndex& index = record.index;
    if (index.playedStart > index.indexedFrames || index.playedEnd < index.playedStart) {
        FuzzFault("played range outside the indexed frames");
    }
    ZELK_CHANNELINFO info{};
    ZELK_ChannelGetInfo(stream, &info);
    float bitRate = 0;
    ZELK_ChannelGetAttribute(stream, kAttributeBitRate, &bitRate);
    const uint32_t frameBytes = (info.chans ? info.chans : 1) * (c.floatOutput ? 4 : 2);
    uint32_t length = c.requestFrames * frameBytes;
    if (c.ragged) length += c.requestFrames % frameBytes;
    // Exactly the requested size, so a write past length is caught.
    auto* buffer = static_cast<uint8_t*>(std::malloc(length));
    if (buffer == nullptr) return;
    const uint64_t streamBytes = ZELK_ChannelGetLength(stream, 0);
    const bool known = streamBytes != ~uint64_t{0};
    if (known && streamBytes % frameBytes != 0) FuzzFault("length not in whole sample frames");
    if (known && streamBytes / frameBytes != PlayedFrames(record.index))
        FuzzFault("length is not the played frames");
    if (c.seekFirst && known) {
        ZELK_ChannelSetPosition(stream, SeekPoint(streamBytes, c.seekFraction), 0);
    }
    DecodePass(stream, record, file, c, kPacketsPerPass, frameBytes, buffer, length);
    if (known) {
        ZELK_ChannelSetPosition(stream, SeekPoint(streamBytes, c.seekFraction), 0);
        DecodePass(stream, record, file, c, kPacketsPerPass, frameBytes, buffer, length);
        // The last played frame: its packet is the one the remainder cuts.
        const uint64_t now = ZELK_ChannelGetLength(stream, 0);
        if (now != ~uint64_t{0} && now >= frameBytes) {
            ZELK_ChannelSetPosition(stream, now - frameBytes, 0);
            DecodePass(stream, record, file, c, kPacketsPerPass, frameBytes, buffer, length);
        }
    }
    std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunStreamCase(data, size, Play);
}
