/*
 * Looks the packet up in the index, then either compares its offset with the data's end or moves
 * the file there, setting nextPacket only once the move has succeeded.
 */
#include "stream/PacketSeek.h"

#include "host/PluginGlobals.h"
#include "source/FilePrimitives.h"

int64_t FindPacketAt(StreamRecord& record, uint64_t target, bool checkOnly) {
    PacketOfFrame found{};
    if (!FindPacketOfPlayedFrame(record.index, target, &found)) return -1;
    if (checkOnly) {
        const bool arriving = (hostServices->HostFileFlags(record.file) & kFileFlagArriving) != 0;
        const uint64_t limit =
            hostServices->HostFilePosition(record.file, arriving ? kPosReceivedEnd : kPosFileEnd);
        return found.offset < limit ? 1 : 0;
    }
    // A start above INT64_MAX would turn negative in the signed result.
    if (found.offset == kNoPosition || found.firstPlayedFrame > uint64_t(INT64_MAX)) return -1;
    if (SeekOrReadForward(record.file, found.offset) != 0) return -1;
    record.nextPacket = found.packet;
    return int64_t(found.firstPlayedFrame);
}
