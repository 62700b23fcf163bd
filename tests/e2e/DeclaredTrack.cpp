/*
 * Adds up the packets of a parsed file into track totals, from which the expected bit rate is
 * worked out; an unreadable layout leaves the totals at zero.
 */
#include "e2e/DeclaredTrack.h"

#include "support/Mp4Layout.h"

DeclaredTrack ReadDeclaredTrack(const std::vector<uint8_t>& file) {
    FileLayout layout;
    DeclaredTrack track;
    if (!ReadFileLayout(file, layout).empty()) return track;
    for (const PacketSpan& packet : layout.packets) {
        track.frames += packet.duration;
        track.bytes += packet.size;
    }
    track.mediaStart = layout.mediaStart;
    track.fragmented = layout.fragments != 0;
    return track;
}

float DeclaredKilobitsPerSecond(const DeclaredTrack& track, uint32_t sampleRate) {
    if (track.frames == 0) return 0;
    // Multiplied in 64 bits, then rounded down: 44100 * 1001 / 4096 gives 10777.
    const auto bytesPerSecond = uint32_t(uint64_t(sampleRate) * track.bytes / track.frames);
    return float(int32_t(bytesPerSecond)) * 0.008f;
}
