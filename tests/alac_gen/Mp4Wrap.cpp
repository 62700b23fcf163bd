// Generated frames as the packets of an MP4 file, laid out as the test box
// builder writes tracks: 'ftyp', 'moov', then one 'mdat' holding every
// packet in one chunk.
#include "alac_gen/AlacGen.h"
#include "mp4/BoxBuilder.h"

using namespace boxes;

namespace {

Bytes Moov(const GenConfig& config, const std::vector<GenFrame>& frames, uint32_t mediaOffset) {
    std::vector<std::pair<uint32_t, uint32_t>> durations;
    std::vector<uint32_t> sizes;
    for (const GenFrame& f : frames) {
        if (!durations.empty() && durations.back().second == f.sampleCount) ++durations.back().first;
        else durations.push_back({1, f.sampleCount});
        sizes.push_back(uint32_t(f.bytes.size()));
    }
    const Bytes stbl =
        Box("stbl", {Stsd({SampleEntry("alac", AlacBox(ConfigRecord(config)))}), Stts(durations),
                     Stsc({{1, uint32_t(frames.size())}}), Stsz(sizes), Stco({mediaOffset})});
    return Box("moov", {FullBox("mvhd", {Zeros(96)}), Trak(stbl)});
}

}  // namespace

std::vector<uint8_t> WrapInMp4(const GenConfig& config, const std::vector<GenFrame>& frames) {
    const Bytes ftyp = Ftyp();
    // The offset's field has a fixed size: a first pass gives the layout.
    const size_t head = ftyp.size() + Moov(config, frames, 0).size();
    Bytes media;
    for (const GenFrame& f : frames) media.insert(media.end(), f.bytes.begin(), f.bytes.end());
    return Cat({ftyp, Moov(config, frames, uint32_t(head + 8)), Box("mdat", {media})});
}
