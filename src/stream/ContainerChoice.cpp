#include "stream/ContainerChoice.h"

#include "caf/CafReader.h"
#include "host/PluginGlobals.h"
#include "mkv/MkvReader.h"
#include "mp4/Mp4Reader.h"

namespace {

// Enough of the first bytes for every recogniser below.
constexpr uint32_t kFirstBytes = 4;

struct ContainerReader {
    bool (*recognises)(const uint8_t* first, uint32_t size);
    uint32_t (*open)(HostFile file, ContainerTrack* track);
};

// Tried in order; MP4, whose files begin with a box of any type, is the
// reader of whatever none of these takes.
constexpr ContainerReader kReaders[] = {
    {IsCafHeader, OpenCafTrack},
    {IsMatroskaHeader, OpenMkvTrack},
};

}  // namespace

uint32_t OpenContainerTrack(HostFile file, ContainerTrack* track) {
    uint8_t first[kFirstBytes] = {};
    const uint32_t got = hostServices->HostReadFile(file, first, kFirstBytes);
    hostServices->HostSeekFile(file, 0);
    const uint32_t size = got <= kFirstBytes ? got : 0;
    for (const ContainerReader& reader : kReaders) {
        if (reader.recognises(first, size)) return reader.open(file, track);
    }
    return OpenMp4Track(file, track);
}
