#include "e2e/DeclaredTrack.h"

#include "support/Mp4Layout.h"

DeclaredTrack ReadDeclaredTrack(const std::vector<uint8_t>& file) {
    FileLayout layout;
    DeclaredTrack track;
    if (!ReadFileLayout(file, layout).empty()) return track;
    for (const PacketSpan& packet : layout.packets) track.packetBytes += packet.size;

    for (const PacketSpan& packet : layout.packets) track.frames += packet.duration;
    track.constantPacketSize = layout.constantPacketSize;
    track.mediaStart = layout.mediaStart;
    return track;
}
