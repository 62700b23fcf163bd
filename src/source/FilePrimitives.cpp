#include "source/FilePrimitives.h"

#include <cstring>

#include "host/PluginGlobals.h"

// Largest piece read at once when positioning by reading forward.
constexpr uint32_t kForwardPiece = 1024;

uint32_t ReadForward(HostFile file, uint64_t distance) {
    uint8_t scratch[kForwardPiece];
    while (distance != 0) {
        uint32_t request = distance < kForwardPiece ? uint32_t(distance) : kForwardPiece;
        uint32_t got = hostServices->HostReadFile(file, scratch, request);
        // Nothing delivered would loop forever; more than asked is an error report.
        if (got == 0 || got > request) return 1;
        distance -= got;
    }
    return 0;
}

uint32_t SeekOrReadForward(HostFile file, uint64_t position) {
    if (hostServices->HostSeekFile(file, position) != 0) return 0;
    uint64_t receivedEnd = hostServices->HostFilePosition(file, kPosReceivedEnd);
    if (receivedEnd == kNoPosition) return 1;
    uint64_t current = FilePos(file);
    // Differences are taken modulo 2^64 and read as signed values.
    int64_t distance = int64_t(position - current);
    if (distance < 0) return 1;
    int64_t receivedBeyond = int64_t(receivedEnd - position);
    if (receivedBeyond < distance) return 1;
    return ReadForward(file, uint64_t(distance));
}

uint64_t FilePos(HostFile file) { return hostServices->HostFilePosition(file, kPosCurrent); }

bool NotYetArrived(HostFile file, uint64_t position) {
    return hostServices->HostFilePosition(file, kPosArriving) != 0 &&
           position > hostServices->HostFilePosition(file, kPosReceivedEnd);
}

// The buffer is zeroed first, so bytes a short read leaves out read as 0.
uint32_t ReadBytes(HostFile file, uint32_t count, void* buffer) {
    std::memset(buffer, 0, count);
    return hostServices->HostReadFile(file, buffer, count);
}

BoxTag ReadTag(HostFile file) { return ReadBE32(file); }

uint16_t ReadBE16(HostFile file) {
    uint8_t bytes[2];
    ReadBytes(file, sizeof bytes, bytes);
    return uint16_t((bytes[0] << 8) | bytes[1]);
}

uint32_t ReadBE32(HostFile file) {
    uint8_t bytes[4];
    ReadBytes(file, sizeof bytes, bytes);
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}
