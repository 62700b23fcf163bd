#include "mp4/Mp4Reader.h"

#include "host/PluginGlobals.h"
#include "mp4/FragmentScan.h"
#include "mp4/TrackWalk.h"
#include "source/FilePrimitives.h"

namespace {

// On a file still arriving, a first packet whose data is not there yet
// (another track's data may come first) is sought by the decode procedure,
// which waits for it.
bool PositionAtIndexedFirstPacket(HostFile file, const PacketIndex& index) {
    if (index.packetCount == 0) return true;
    const uint64_t first = GetPacketOffset(index, 0);
    return NotYetArrived(file, first) || SeekOrReadForward(file, first) == 0;
}

bool PositionAtFirstPacket(HostFile file, const FirstPacketPlace& place, const PacketIndex& index) {
    switch (place.firstPacket) {
        case FirstPacketCase::kChunkOffset:
            return place.firstChunkOffset != kNoPosition &&
                   (NotYetArrived(file, place.firstChunkOffset) ||
                    SeekOrReadForward(file, place.firstChunkOffset) == 0);
        case FirstPacketCase::kRememberedMdat:
        case FirstPacketCase::kHere: return SeekOrReadForward(file, place.mediaDataPosition) == 0;
        case FirstPacketCase::kFragment:
            // A file still arriving may have no fragment of the track yet.
            return PositionAtIndexedFirstPacket(file, index);
    }
    return false;
}

uint32_t OpenWalkedTrack(HostFile file, uint32_t fileFlags, Mp4Track& mp4, ContainerTrack* track) {
    FirstPacketPlace place{};
    const uint32_t error = WalkTrack(file, fileFlags, &mp4, &place);
    if (error != kHostOk) return error;
    if (!PositionAtFirstPacket(file, place, mp4.index)) return kHostErrorFileFormat;
    if (mp4.fragments.open) {
        track->extender = CreateFragmentExtender(file, mp4.fragments, mp4.edit, mp4.index);
        if (track->extender == nullptr) return kHostErrorFileFormat;
    }
    track->index = mp4.index;
    track->configBytes = mp4.configBytes;
    track->configSize = mp4.configSize;
    mp4.index = PacketIndex{};
    mp4.configBytes = nullptr;
    mp4.configSize = 0;
    return kHostOk;
}

}  // namespace

uint32_t OpenMp4Track(HostFile file, ContainerTrack* track) {
    *track = ContainerTrack{};
    track->fileFlags = hostServices->HostFileFlags(file);
    Mp4Track mp4;
    const uint32_t error = OpenWalkedTrack(file, track->fileFlags, mp4, track);
    ReleaseMp4Track(mp4);
    if (error != kHostOk) ReleaseContainerTrack(*track);
    return error;
}
