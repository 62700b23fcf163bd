/*
 * Releases a track's parts, then resets it so that a repeated release frees nothing.
 */
#include "index/ContainerTrack.h"

#include <cstdlib>

void ReleaseContainerTrack(ContainerTrack& track) {
    ReleasePacketIndex(track.index);
    std::free(track.configBytes);
    if (track.extender != nullptr) track.extender->release(track.extender);
    track = ContainerTrack{};
}
