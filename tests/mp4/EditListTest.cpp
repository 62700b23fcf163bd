// Edit lists: each row is the payload of an 'elst' box, the timescales and
// the media's length, and the played range of sample frames it must give,
// or none (the track plays unedited). The values of the first rows are
// those ffmpeg writes for its own cuts.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "mp4/BoxBuilder.h"
#include "mp4/EditList.h"
#include "source/BlockReader.h"
#include "support/TestNames.h"

namespace {

using namespace boxes;

constexpr int32_t kRateOne = 0x10000;
constexpr uint64_t kUnknown = kNoPosition;
constexpr uint64_t kToTheEnd = kNoPosition;

// The whole 'elst' payload in memory (after the 8-byte box header), taken
// entry by entry with the bounds and the scan the box walk uses.
TrackEdit ParseEditList(const uint8_t* payload, uint32_t size) {
    constexpr TrackEdit kUnedited{false, 0, 0};
    if (size < kEditListHeaderBytes) return kUnedited;
    const uint8_t version = payload[0];
    const uint32_t count = BE32At(payload + 4);
    if (!EditEntriesFit(version, count, size)) return kUnedited;
    EditScan scan{};
    const uint32_t entryBytes = EditEntryBytes(version);
    for (uint32_t e = 0; e < count && !EditScanDecided(scan); ++e) {
        AddEditEntry(scan,
                     DecodeEditEntry(payload + kEditListHeaderBytes + std::size_t(e) * entryBytes, version));
    }
    return EditOfScan(scan);
}

struct Entry {
    uint64_t duration;
    int64_t mediaTime;
    int32_t rate = kRateOne;
};

// The payload after the box header: version, flags, count, entries.
Bytes Elst(uint8_t version, const std::vector<Entry>& entries, uint32_t count) {
    Bytes out = Cat({Bytes{version, 0, 0, 0}, BE32(count)});
    for (const Entry& e : entries) {
        Bytes entry = version == 1 ? Cat({BE64(e.duration), BE64(uint64_t(e.mediaTime))})
                                   : Cat({BE32(uint32_t(e.duration)), BE32(uint32_t(e.mediaTime))});
        out = Cat({out, entry, BE32(uint32_t(e.rate))});
    }
    return out;
}
Bytes Elst0(const std::vector<Entry>& entries) { return Elst(0, entries, uint32_t(entries.size())); }
Bytes Elst1(const std::vector<Entry>& entries) { return Elst(1, entries, uint32_t(entries.size())); }

struct EditCase {
    std::string name;
    Bytes payload;
    uint32_t movieTimescale;
    uint32_t mediaTimescale;
    uint32_t sampleRate;
    uint64_t mediaFrames;  // kUnknown: not known yet (fragments still arriving)
    bool edited;           // false: played unedited, the whole media
    uint64_t start;
    uint64_t end;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

EditCase Unedited(std::string name, Bytes payload, uint64_t mediaFrames = 132300) {
    return {std::move(name), std::move(payload), 1000, 44100, 44100, mediaFrames, false, 0, kToTheEnd};
}
EditCase At44k(std::string name, Bytes payload, uint64_t mediaFrames, uint64_t start, uint64_t end) {
    return {std::move(name), std::move(payload), 1000, 44100, 44100, mediaFrames, true, start, end};
}

class EditList : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditList, GivesThePlayedRange) {
    const EditCase& c = GetParam();
    const TrackEdit edit = ParseEditList(c.payload.data(), uint32_t(c.payload.size()));
    PacketIndex index;
    index.mediaTimescale = c.mediaTimescale;
    index.sampleRate = c.sampleRate;
    EditRange range{1, 1};
    const bool edited = PlayedRangeOfEdit(edit, c.movieTimescale, index, c.mediaFrames, &range);
    EXPECT_EQ(edited, c.edited);
    EXPECT_EQ(range.start, c.start);
    EXPECT_EQ(range.end, c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditList,
    ::testing::Values(
        // ffmpeg -ss 1.03 -c copy: the kept packets from 45056, played from
        // 367 frames in; 1970 ms is the rest of the media (86877 frames).
        At44k("ffmpeg cut inside a later packet", Elst0({{1970, 367}}), 87244, 367, kToTheEnd),
        // ffmpeg -ss 0.005: its 2994 ms end exactly one tick (44 frames) short.
        At44k("ffmpeg cut inside the first packet", Elst0({{2994, 221}}), 132300, 221, kToTheEnd),
        At44k("ffmpeg cut at a packet boundary", Elst0({{2908, 0}}), 128204, 0, kToTheEnd),
        // ffmpeg -ss 1.03 -t 1: 1013 ms stands for 44689 frames, 16 short
        // of the media's end: its rounding, not a cut.
        At44k("end within a tick is rounding", Elst0({{1013, 367}}), 45056, 367, kToTheEnd),
        At44k("end one tick short is rounding", Elst0({{1000, 0}}), 44100 + 44, 0, kToTheEnd),
        At44k("end more than a tick short is cut", Elst0({{1000, 0}}), 44100 + 45, 0, 44100),
        At44k("end cut after a start", Elst0({{1000, 4410}}), 132300, 4410, 48510),
        At44k("end beyond the media's", Elst0({{5000, 4410}}), 132300, 4410, kToTheEnd),
        // ffmpeg -itsoffset 0.5: an empty edit first.
        At44k("empty edit first", Elst0({{500, -1}, {3000, 0}}), 132300, 0, kToTheEnd),
        At44k("empty edits then a cut", Elst0({{500, -1}, {20, -1}, {1000, 367}}), 87244, 367, 44467),
        At44k("empty edit after the edit", Elst0({{1000, 367}, {500, -1}}), 87244, 367, 44467),
        At44k("empty edit's rate is not looked at", Elst0({{500, -1, 0}, {1000, 367}}), 87244, 367, 44467),
        // Media times beyond 32 bits, and an end beyond 64 bits.
        At44k("version 1", Elst1({{5000000000u, 4410}}), 132300, 4410, kToTheEnd),
        At44k("version 1 start beyond 32 bits", Elst1({{1000, int64_t(1) << 33}}), kUnknown,
              uint64_t(1) << 33, (uint64_t(1) << 33) + 44100),
        At44k("duration beyond 64 bits of frames", Elst1({{UINT64_MAX, 100}}), kUnknown, 100, kToTheEnd),
        // The media's end not known yet: the end stays where the edit puts it.
        At44k("end kept while the length is unknown", Elst0({{1013, 367}}), kUnknown, 367, 45040),
        // Timescales: an ismv's 10 MHz media time; QuickTime's 600 ticks a
        // second (a tick is 73.5 frames); no movie timescale; no sample rate.
        EditCase{"media timescale not the rate", Elst0({{500, 10000000}}), 1000, 10000000, 44100, 132300,
                 true, 44100, 66150},
        EditCase{"movie timescale 600", Elst0({{600, 0}}), 600, 44100, 44100, 44100 + 74, true, 0, 44100},
        EditCase{"movie timescale 600 rounding", Elst0({{600, 0}}), 600, 44100, 44100, 44100 + 73, true, 0,
                 kToTheEnd},
        EditCase{"no movie timescale", Elst0({{1000, 367}}), 0, 44100, 44100, 87244, true, 367, kToTheEnd},
        EditCase{"no sample rate", Elst0({{1000, 367}}), 1000, 44100, 0, 87244, true, 367, 44467},
        // What is played unedited: several pieces, other rates, nothing
        // selected, damage.
        Unedited("two pieces", Elst0({{500, 0}, {500, 44100}})),
        Unedited("two pieces after an empty edit", Elst0({{500, -1}, {500, 0}, {500, 44100}})),
        Unedited("rate 2", Elst0({{1000, 4410, 2 * kRateOne}})),
        Unedited("rate 0 (dwell)", Elst0({{1000, 4410, 0}})),
        Unedited("rate 1.5", Elst0({{1000, 4410, kRateOne + kRateOne / 2}})),
        Unedited("rate -1", Elst0({{1000, 4410, -kRateOne}})), Unedited("zero duration", Elst0({{0, 367}})),
        EditCase{"duration below one frame", Elst0({{1, 0}}), 1000000, 44100, 44100, 132300, false, 0,
                 kToTheEnd},
        Unedited("start at the media's end", Elst0({{1000, 132300}})),
        Unedited("start beyond the media's end", Elst0({{1000, 200000}})),
        Unedited("media time below -1", Elst0({{1000, -2}})),
        Unedited("only empty edits", Elst0({{500, -1}, {500, -1}})), Unedited("no entries", Elst0({})),
        Unedited("count beyond the box", Elst(0, {{1000, 367}}, 2)),
        Unedited("count of all ones", Elst(0, {{1000, 367}}, UINT32_MAX)),
        Unedited("version 1 count beyond the box", Elst(1, {{1000, 367}, {1000, 367}}, 3)),
        Unedited("version 0 entries read as version 1",
                 Cat({Bytes{1, 0, 0, 0}, BE32(2), Elst0({{1, 2}, {3, 4}})})),
        Unedited("version 2", Cat({Bytes{2, 0, 0, 0}, BE32(1), Zeros(20)})),
        Unedited("header cut short", Bytes{0, 0, 0, 0, 0, 0, 0}), Unedited("empty payload", Bytes{})),
    [](const ::testing::TestParamInfo<EditCase>& info) { return CaseName(info.param.name); });

// A box with more than the entries its count states keeps the rest unread.
TEST(EditListBounds, ReadsOnlyTheCountedEntries) {
    const Bytes payload = Cat({Elst(0, {{1000, 367}, {1000, 4410}}, 1)});
    const TrackEdit edit = ParseEditList(payload.data(), uint32_t(payload.size()));
    EXPECT_TRUE(edit.present);
    EXPECT_EQ(edit.mediaTime, 367u);
    EXPECT_EQ(edit.segmentDuration, 1000u);
}

}  // namespace
