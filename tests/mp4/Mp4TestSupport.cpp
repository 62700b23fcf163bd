/*
 * Opens test files and turns what the MP4 layer finds into stream records. OpenMp4Record goes
 * through the whole reader, WalkMp4Record through the box walk alone, and both pass the result
 * code to the host, success included, before returning null on an error. A record that still has
 * an extender is grown by repeated ExtendIndex calls, until the extender reports that it is
 * finished and is released.
 */
#include "mp4/Mp4TestSupport.h"

#include <algorithm>
#include <cstring>

#include "mp4/FragmentScan.h"
#include "mp4/Mp4Reader.h"
#include "support/UnsizedSource.h"

HostFile OpenSource(const std::vector<uint8_t>& bytes, Source source) {
    switch (source) {
        case Source::kLocal: return ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
        case Source::kArrivingAll: return ZELKTEST_OpenArriving(bytes.data(), bytes.size(), bytes.size(), 0);
        case Source::kArrivingTrickle: return ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 40, 64);
        case Source::kUnsized: return OpenUnsizedSource(bytes);
    }
    return 0;
}

uint64_t MarkerOffset(const std::vector<uint8_t>& bytes, const char* marker) {
    auto at = std::search(bytes.begin(), bytes.end(), marker, marker + std::strlen(marker));
    EXPECT_NE(at, bytes.end()) << "marker " << marker << " missing";
    return uint64_t(at - bytes.begin());
}

StreamRecord* OpenMp4Record(HostFile file) {
    ContainerTrack track;
    const uint32_t error = OpenMp4Track(file, &track);
    hostServices->HostSetError(error);
    if (error != kHostOk) return nullptr;
    StreamRecord* record = CreateStreamRecord(file, track);
    EXPECT_NE(record, nullptr);
    return record;
}

IndexGrowth ExtendIndex(StreamRecord& record) {
    if (record.extender == nullptr) return IndexGrowth::kFinished;
    const IndexGrowth growth = record.extender->extend(record.extender, record.index);
    if (growth == IndexGrowth::kFinished) {
        record.extender->release(record.extender);
        // A null extender is the sign of a complete index, and clearing it keeps later calls from
        // using the released one.
        record.extender = nullptr;
    }
    return growth;
}

StreamRecord* WalkMp4Record(HostFile file, FirstPacketPlace* place) {
    Mp4Track mp4;
    const uint32_t error = WalkTrack(file, hostServices->HostFileFlags(file), &mp4, place);
    hostServices->HostSetError(error);
    ContainerTrack track;
    if (error == kHostOk) {
        track.index = mp4.index;
        track.configBytes = mp4.configBytes;
        track.configSize = mp4.configSize;
        // The index and the config bytes now belong to the track. Both are cleared here so that
        // ReleaseMp4Track below frees just what was not handed over.
        mp4.index = PacketIndex{};
        mp4.configBytes = nullptr;
        if (mp4.fragments.open)
            track.extender = CreateFragmentExtender(file, mp4.fragments, mp4.edit, mp4.index);
    }
    ReleaseMp4Track(mp4);
    if (error != kHostOk) return nullptr;
    StreamRecord* record = CreateStreamRecord(file, track);
    EXPECT_NE(record, nullptr);
    return record;
}
