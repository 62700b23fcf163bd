// The walk reads a track's 'edts' and sets the index's played range: each
// row is a built file around a track of four 4096-frame packets at
// 44.1 kHz (movie timescale 1000), how it arrives, and the range it must
// give. A damaged edit list leaves the track unedited, never unplayable.
#include <ostream>
#include <string>
#include <vector>

#include "mp4/BoxBuilder.h"
#include "mp4/Mp4TestSupport.h"
#include "support/TestNames.h"

namespace {

using namespace boxes;

constexpr uint32_t kPackets = 4;
constexpr uint64_t kMediaFrames = kPackets * 4096;
constexpr uint64_t kToTheEnd = kNoPosition;

// A codec configuration of 16-bit stereo at 44.1 kHz: frame length,
// version, depth, three tuning values, channels, maximum run, largest
// frame, average bit rate, rate.
Bytes Config() {
    return Cat({BE32(4096), Bytes{0, 16, 40, 10, 14, 2}, BE16(255), BE32(0), BE32(0), BE32(44100)});
}

struct Entry {
    uint32_t duration;
    int32_t mediaTime;
};
Bytes Elst(const std::vector<Entry>& entries, uint32_t count) {
    Bytes body = BE32(count);
    for (const Entry& e : entries)
        body = Cat({body, BE32(e.duration), BE32(uint32_t(e.mediaTime)), BE32(0x10000)});
    return FullBox("elst", {body});
}
Bytes Elst(const std::vector<Entry>& entries) { return Elst(entries, uint32_t(entries.size())); }
Bytes Edts(std::initializer_list<Bytes> children) { return Box("edts", children); }

Bytes Mvhd() { return FullBox("mvhd", {Zeros(8), BE32(1000), Zeros(84)}); }

// The track with `edts` after its 'tkhd' (or `late` after its 'mdia'),
// its chunk at chunkOffset.
Bytes EditedTrak(const Bytes& edts, const Bytes& late, uint32_t chunkOffset) {
    Bytes stbl =
        Box("stbl", {Stsd({SampleEntry("alac", AlacBox(Config()))}), Stts({{kPackets, 4096}}),
                     Stsc({{1, kPackets}}), Stsz(std::vector<uint32_t>(kPackets, 100)), Stco({chunkOffset})});
    Bytes minf = Box("minf", {FullBox("smhd", {Zeros(4)}), stbl});
    Bytes mdia = Box("mdia", {FullBox("mdhd", {Zeros(8), BE32(44100), Zeros(8)}),
                              FullBox("hdlr", {Zeros(4), Tag("soun"), Zeros(13)}), minf});
    return Box("trak", {FullBox("tkhd", {Zeros(80)}), edts, mdia, late});
}

// ftyp, moov (mvhd first, or after the track), mdat with the packets.
Bytes EditedFile(const Bytes& edts, const Bytes& late = {}, bool mvhdLast = false) {
    Bytes moov;
    for (uint32_t offset = 0;;) {
        const Bytes trak = EditedTrak(edts, late, offset);
        moov = mvhdLast ? Box("moov", {trak, Mvhd()}) : Box("moov", {Mvhd(), trak});
        const auto at = uint32_t(Ftyp().size() + moov.size() + 8);
        if (at == offset) break;
        offset = at;
    }
    return Cat({Ftyp(), moov, Box("mdat", {Zeros(kPackets * 100)})});
}

struct EditWalkCase {
    std::string name;
    Bytes file;
    uint64_t start;
    uint64_t end;
    Source source = Source::kLocal;
};

void PrintTo(const EditWalkCase& c, std::ostream* out) { *out << c.name; }

class EditWalk : public HostTest, public ::testing::WithParamInterface<EditWalkCase> {};

TEST_P(EditWalk, SetsThePlayedRange) {
    const EditWalkCase& c = GetParam();
    StreamRecord* record = OpenMp4Record(OpenSource(c.file, c.source));
    ASSERT_NE(record, nullptr) << "host error " << ZELK_ErrorGetCode();
    EXPECT_EQ(record->index.packetCount, kPackets);
    EXPECT_EQ(record->index.playedStart, c.start);
    EXPECT_EQ(record->index.playedEnd, c.end);
    ReleaseStream(record);
}

// 200 ms from frame 367 end at 9187; 363 ms end 9 frames short of the
// media's end, within a tick (44 frames): rounding.
const Bytes kCut = Elst({{200, 367}});
const Bytes kRounded = Elst({{363, 367}});

INSTANTIATE_TEST_SUITE_P(
    Cases, EditWalk,
    ::testing::Values(
        EditWalkCase{"no edts", EditedFile({}), 0, kToTheEnd},
        EditWalkCase{"cut", EditedFile(Edts({kCut})), 367, 9187},
        EditWalkCase{"cut while arriving", EditedFile(Edts({kCut})), 367, 9187, Source::kArrivingTrickle},
        EditWalkCase{"cut from a source of unknown length", EditedFile(Edts({kCut})), 367, 9187,
                     Source::kUnsized},
        EditWalkCase{"end within a tick of the media's", EditedFile(Edts({kRounded})), 367, kToTheEnd},
        EditWalkCase{"empty edit first", EditedFile(Edts({Elst({{100, -1}, {200, 367}})})), 367, 9187},
        EditWalkCase{"version 1",
                     EditedFile(Edts({Box("elst", {Bytes{1, 0, 0, 0}, BE32(1), BE64(200), BE64(367),
                                                   BE32(0x10000)})})),
                     367, 9187},
        EditWalkCase{"other boxes in edts are passed over", EditedFile(Edts({Box("free", {Zeros(6)}), kCut})),
                     367, 9187},
        EditWalkCase{"the first elst counts", EditedFile(Edts({kCut, Elst({{100, 0}})})), 367, 9187},
        EditWalkCase{"edts after mdia", EditedFile({}, Edts({kCut})), 367, 9187},
        EditWalkCase{"mvhd after the track", EditedFile(Edts({kCut}), {}, true), 367, 9187},
        // Damage: the track plays unedited.
        EditWalkCase{"two pieces", EditedFile(Edts({Elst({{100, 0}, {100, 8000}})})), 0, kToTheEnd},
        EditWalkCase{"count beyond the box", EditedFile(Edts({Elst({{200, 367}}, 2)})), 0, kToTheEnd},
        EditWalkCase{"count of all ones", EditedFile(Edts({Elst({{200, 367}}, UINT32_MAX)})), 0, kToTheEnd},
        EditWalkCase{"count beyond the box while arriving", EditedFile(Edts({Elst({{200, 367}}, 2)})), 0,
                     kToTheEnd, Source::kArrivingTrickle},
        EditWalkCase{"elst shorter than its header", EditedFile(Edts({Box("elst", {Zeros(3)})})), 0,
                     kToTheEnd},
        EditWalkCase{
            "a child larger than edts",
            EditedFile(Box("edts", {RawBox(kCut.size() + 40, "elst", Bytes(kCut.begin() + 8, kCut.end()))})),
            0, kToTheEnd},
        EditWalkCase{"a child shorter than its header",
                     EditedFile(Box("edts", {kCut, Cat({BE32(4), Zeros(4)})})), 0, kToTheEnd},
        EditWalkCase{"start beyond the media", EditedFile(Edts({Elst({{200, int32_t(kMediaFrames)}})})), 0,
                     kToTheEnd}),
    [](const ::testing::TestParamInfo<EditWalkCase>& info) { return CaseName(info.param.name); });

}  // namespace
