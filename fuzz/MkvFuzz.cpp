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
#include <cstdlib>

#include "FuzzHost.h"
#include "FuzzInput.h"
#include "StreamCase.h"
#include "index/PacketIndex.h"
#include "stream/StreamQueries.h"
#include "stream/StreamRecord.h"
#include "zelk/zelk.h"

namespace {

// Packets one pass decodes at most. The seeds hold two to twelve packets,
// so a pass from the start reaches the last packet and the cut at the end
// in most; the seek to the last frame reaches it in long files that
// mutations made.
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
    // While clusters may still come, Info's Duration may stand for the
    // length; once all are indexed, the length is the played frames.
    const uint64_t played = PlayedFrames(record.index);
    if (known &&
        (record.extender != nullptr ? streamBytes / frameBytes < played : streamBytes / frameBytes != played))
        FuzzFault("length is not the played frames");
    if (c.seekFirst && known) {
        ZELK_ChannelSetPosition(stream, SeekPoint(streamBytes, c.seekFraction), 0);
    }
    DecodePass(stream, record, file, c, kPacketsPerPass, frameBytes, buffer, length);
    if (known) {
        ZELK_ChannelSetPosition(stream, SeekPoint(streamBytes, c.seekFraction), 0);
        DecodePass(stream, record, file, c, kPacketsPerPass, frameBytes, buffer, length);
        // The last played frame: its packet is the one the end's cut falls in.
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
