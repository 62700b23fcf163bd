// Movie fragments over built files: each row is a fragmented file and the
// packets the index must hold after the walk, or the error it must end
// with. Damaged fragments end the track where they start: the packets
// indexed before them stay, none after them is indexed.
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "index/PacketIndex.h"
#include "mp4/BoxBuilder.h"
#include "mp4/Mp4TestSupport.h"
#include "stream/PacketSeek.h"
#include "support/BigEndian.h"
#include "support/TestNames.h"

namespace {

using namespace boxes;

// Id of the track the 'moov' describes; kOtherTrack appears only in track fragments, whose samples
// must stay out of the index.
constexpr uint32_t kTrack = 7;
constexpr uint32_t kOtherTrack = 9;

// One expected packet. Comparison covers all three fields, so a right size at a wrong offset still
// fails.
struct Packet {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;
    bool operator==(const Packet&) const = default;
};

void PrintTo(const Packet& p, std::ostream* out) {
    *out << "{" << p.offset << ", " << p.size << ", " << p.duration << "}";
}

// Describes one 'alac' format but lists no samples, so any packet found with these tables must
// come from a fragment.
Bytes EmptyStbl() {
    return Box("stbl",
               {Stsd({SampleEntry("alac", Bytes(24, 0xA1))}), Stts({}), Stsc({}), Stsz({}), Stco({})});
}

// 'moov' with the track (its tables listing `stbl`'s packets) and 'mvex'.
Bytes FragmentedMoov(const Bytes& stbl = EmptyStbl(), const Bytes& trex = Trex(kTrack, 4096, 0)) {
    // The default 'trex' gives duration 4096 and size 0, so a run that names no duration yields
    // packets of 4096, which Back() also assumes unless told otherwise.
    return Box("moov", {FullBox("mvhd", {Zeros(96)}), Trak(stbl, {}, {}, kTrack), Box("mvex", {trex})});
}

// Track fragments of one 'moof', made knowing where its 'mdat''s payload
// lies: toData from the first byte of the 'moof', dataAt in the file.
using TrafsOf = std::function<std::vector<Bytes>(int32_t toData, uint64_t dataAt)>;

// Grows a file by appending: the current length is the position of the next box, so boxes must be
// added in file order.
struct FileBuilder {
    Bytes bytes;

    FileBuilder& Add(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // Appends 'moof' and an 'mdat' of dataBytes; returns where its payload starts.
    uint64_t AddFragment(const TrafsOf& trafsOf, size_t dataBytes) {
        // Built twice, first with zeros to learn its size, then with the real positions. This
        // works as long as the callback returns equally many bytes both times; an argument that
        // changed the length would put the computed offsets out.
        auto moof = [&](int32_t toData, uint64_t dataAt) {
            return Box("moof", {FullBox("mfhd", {BE32(1)}), Cat(trafsOf(toData, dataAt))});
        };
        const uint64_t moofAt = bytes.size();
        const size_t moofSize = moof(0, 0).size();
        // The 8 bytes are the 'mdat' header. A 'moof' of 100 bytes at 500 has its payload at 608
        // in the file, which is 108 from the 'moof'.
        const uint64_t dataAt = moofAt + moofSize + 8;
        Add(moof(int32_t(moofSize + 8), dataAt));
        Add(Box("mdat", {Zeros(dataBytes)}));
        return dataAt;
    }
};

FileBuilder Fragmented(const Bytes& moov = FragmentedMoov()) {
    FileBuilder file;
    file.Add(Ftyp()).Add(moov);
    return file;
}

Bytes Traf(std::initializer_list<Bytes> children) { return Box("traf", children); }

// One run of per-sample sizes at the 'moof''s data offset.
Bytes SizedRun(int32_t toData, std::initializer_list<uint32_t> sizes) {
    std::vector<Bytes> records;
    for (uint32_t size : sizes) records.push_back(BE32(size));
    // Flags 0x201 announce a data offset (0x1) and a size for each sample (0x200), and the fields
    // follow in that order. The cast keeps the bits of a negative offset, which a damaged case
    // relies on.
    return Trun(0x201, uint32_t(sizes.size()), {BE32(uint32_t(toData)), Cat(records)});
}

TrafsOf OneRun(std::initializer_list<uint32_t> sizes) {
    // The capture copies the initializer_list but not its elements, which live until the end of
    // the caller's full expression. Pass the result straight to AddFragment, as the cases do, and
    // do not keep it in a variable.
    return [sizes](int32_t toData, uint64_t) {
        return std::vector<Bytes>{Traf({Tfhd(0, kTrack), SizedRun(toData, sizes)})};
    };
}

// Packets lying back to back from a file offset: Back(1000, {100, 200}) gives 100 bytes at 1000
// and 200 bytes at 1100, both with the same duration.
std::vector<Packet> Back(uint64_t at, std::initializer_list<uint32_t> sizes, uint32_t duration = 4096) {
    std::vector<Packet> packets;
    for (uint32_t size : sizes) {
        packets.push_back({at, size, duration});
        at += size;
    }
    return packets;
}

std::vector<Packet> Join(std::vector<Packet> a, const std::vector<Packet>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With an error other than kHostOk the open itself must fail, and the packets are not looked at.
struct FragmentCase {
    std::string name;
    Bytes file;
    std::vector<Packet> packets;
    uint32_t error = kHostOk;
};

void PrintTo(const FragmentCase& c, std::ostream* out) { *out << c.name; }

// In each case the sample sizes add up to the payload of the 'mdat', and expected offsets start
// from what AddFragment returns, so a change in box sizes needs no new numbers here.
std::vector<FragmentCase> PlacementCases() {
    std::vector<FragmentCase> cases;
    {
        FileBuilder f = Fragmented();
        uint64_t at = 0;
        at = f.AddFragment(
            [&](int32_t, uint64_t dataAt) {
                // Flag 0x1 in 'tfhd' brings a 64-bit base offset counted from the start of the
                // file. The run has no offset of its own, so its packets lie at dataAt and dataAt
                // + 100.
                return std::vector<Bytes>{
                    Traf({Tfhd(0x1, kTrack, {BE64(dataAt)}), Trun(0x200, 2, {BE32(100), BE32(200)})})};
            },
            300);
        cases.push_back({"explicit base offset and per-sample sizes", f.bytes, Back(at, {100, 200})});
    }
    // Without flags the first 'traf' is based at its 'moof', and 0x20000 says so outright, so the
    // same toData must lead to the same places in both files.
    for (uint32_t flags : {0x0u, 0x20000u}) {
        FileBuilder f = Fragmented();
        const uint64_t at = f.AddFragment(
            [&](int32_t toData, uint64_t) {
                return std::vector<Bytes>{Traf({Tfhd(flags, kTrack), SizedRun(toData, {50, 60})})};
            },
            110);
        cases.push_back(
            {flags ? "data offset from the moof by default-base-is-moof" : "first traf based at its moof",
             f.bytes, Back(at, {50, 60})});
    }
    {
        FileBuilder f = Fragmented();
        const uint64_t at = f.AddFragment(
            [&](int32_t toData, uint64_t) {
                // 0x20018 adds a default duration (0x8) and a default size (0x10) to the base
                // flag, stored in that order. The run holds no records, just a count: three
                // packets of 30 bytes fill the 90.
                return std::vector<Bytes>{Traf(
                    {Tfhd(0x20018, kTrack, {BE32(1000), BE32(30)}), Trun(0x1, 3, {BE32(uint32_t(toData))})})};
            },
            90);
        cases.push_back({"duration and size from tfhd", f.bytes, Back(at, {30, 30, 30}, 1000)});
    }
    {
        // Neither 'tfhd' nor the run gives a duration or size here, so both must come from 'trex';
        // 2000 and 40 differ from the usual defaults to show it.
        FileBuilder f = Fragmented(FragmentedMoov(EmptyStbl(), Trex(kTrack, 2000, 40)));
        const uint64_t at = f.AddFragment(
            [&](int32_t toData, uint64_t) {
                return std::vector<Bytes>{Traf({Tfhd(0, kTrack), Trun(0x1, 2, {BE32(uint32_t(toData))})})};
            },
            80);
        cases.push_back({"duration and size from trex", f.bytes, Back(at, {40, 40}, 2000)});
    }
    {
        FileBuilder f = Fragmented();
        const uint64_t at = f.AddFragment(
            [&](int32_t toData, uint64_t) {
                // Flags 0x300 put a duration before the size in each record, hence 512 and then
                // 30. With no data offset the run starts after the 10 + 20 bytes of the run before
                // it.
                return std::vector<Bytes>{Traf(
                    {Tfhd(0, kTrack), SizedRun(toData, {10, 20}), Trun(0x300, 1, {BE32(512), BE32(30)})})};
            },
            60);
        cases.push_back({"a run without data offset follows the run before", f.bytes,
                         Join(Back(at, {10, 20}), {{at + 30, 30, 512}})});
    }
    {
        FileBuilder f = Fragmented();
        const uint64_t at = f.AddFragment(
            [&](int32_t toData, uint64_t) {
                // The second 'traf' has neither base nor data offset, so its packet belongs at 10
                // bytes into the payload, not back at the 'moof'.
                return std::vector<Bytes>{Traf({Tfhd(0, kTrack), SizedRun(toData, {10})}),
                                          Traf({Tfhd(0, kTrack), Trun(0x200, 1, {BE32(20)})})};
            },
            30);
        cases.push_back(
            {"a second traf starts where the first one's data ended", f.bytes, Back(at, {10, 20})});
    }
    {
        FileBuilder f = Fragmented();
        const uint64_t at = f.AddFragment(
            [&](int32_t toData, uint64_t) {
                // The other track's two samples of 25 bytes take up 50 bytes. They are not
                // indexed, but their sizes still have to be added up, because our run starts where
                // they end.
                return std::vector<Bytes>{
                    Traf({Tfhd(0x10, kOtherTrack, {BE32(25)}), Trun(0x1, 2, {BE32(uint32_t(toData))})}),
                    Traf({Tfhd(0, kTrack), Trun(0x200, 1, {BE32(15)})})};
            },
            65);
        cases.push_back({"another track's traf is passed over", f.bytes, Back(at + 50, {15})});
    }
    {
        FileBuilder f = Fragmented();
        const uint64_t first = f.AddFragment(OneRun({11, 12}), 23);
        // An unrelated box between two fragments must be stepped over without ending the walk.
        f.Add(Box("free", {Zeros(5)}));
        const uint64_t second = f.AddFragment(OneRun({13}), 13);
        cases.push_back(
            {"fragments in file order", f.bytes, Join(Back(first, {11, 12}), Back(second, {13}))});
    }
    {
        // Two packets listed in the 'moov', then a fragment.
        Bytes stbl = Box("stbl", {Stsd({SampleEntry("alac", Bytes(24, 0xA1))}), Stts({{2, 4096}}),
                                  Stsc({{1, 2}}), Stsz({5, 6}), Stco({0})});
        // Laid out once with chunk offset 0 to measure the file. The offset field has a fixed
        // width, so the second 'stbl' with the real value leaves the 'mdat' in the same place.
        FileBuilder probe = Fragmented(FragmentedMoov(stbl));
        const uint64_t moovData = probe.bytes.size() + 8;
        stbl = Box("stbl", {Stsd({SampleEntry("alac", Bytes(24, 0xA1))}), Stts({{2, 4096}}), Stsc({{1, 2}}),
                            Stsz({5, 6}), Stco({uint32_t(moovData)})});
        FileBuilder f = Fragmented(FragmentedMoov(stbl));
        f.Add(Box("mdat", {Zeros(11)}));
        const uint64_t at = f.AddFragment(OneRun({7}), 7);
        cases.push_back(
            {"packets of the moov come first", f.bytes, Join(Back(moovData, {5, 6}), Back(at, {7}))});
    }
    {
        FileBuilder f;
        f.Add(Ftyp());
        // The track is not described until after its fragment, so the samples cannot be matched to
        // it before the 'moov' further on is read.
        const uint64_t at = f.AddFragment(OneRun({9, 8}), 17);
        f.Add(FragmentedMoov());
        cases.push_back({"a fragment before the moov of a complete file", f.bytes, Back(at, {9, 8})});
    }
    return cases;
}

// A good fragment, then the damaged one, then another good one that must
// not be indexed either.
FragmentCase Damaged(std::string name, const TrafsOf& damaged, size_t dataBytes = 64) {
    FileBuilder f = Fragmented();
    const uint64_t at = f.AddFragment(OneRun({21, 22}), 43);
    f.AddFragment(damaged, dataBytes);
    f.AddFragment(OneRun({23}), 23);
    // The packets of the third fragment are left out of the expected list on purpose: a walk that
    // skipped the damage and went on would return one packet too many.
    return {std::move(name), f.bytes, Back(at, {21, 22})};
}

std::vector<FragmentCase> DamageCases() {
    // Wraps the given children in one 'traf' and drops the file position, which these cases do not
    // need. Children are joined as they are, so their order and claimed sizes can be wrong.
    auto traf = [](std::function<std::vector<Bytes>(int32_t)> children) {
        return [children](int32_t toData, uint64_t) {
            std::vector<Bytes> parts = children(toData);
            return std::vector<Bytes>{Box("traf", {Cat(parts)})};
        };
    };
    std::vector<FragmentCase> cases{
        Damaged("trun count beyond its box", traf([](int32_t toData) {
                    // Five records of 4 bytes are announced but two are there, so reading on would
                    // run out of the box.
                    return std::vector<Bytes>{Tfhd(0, kTrack),
                                              Trun(0x201, 5, {BE32(uint32_t(toData)), BE32(1), BE32(2)})};
                })),
        Damaged("trun count without records beyond the file", traf([](int32_t toData) {
                    // The run needs no records, so the box itself is well formed; the count is
                    // what is impossible. None of its one-byte samples may be indexed, even those
                    // that would lie inside the file.
                    return std::vector<Bytes>{Tfhd(0x10, kTrack, {BE32(1)}),
                                              Trun(0x1, 0xFFFFFFFF, {BE32(uint32_t(toData))})};
                })),
        Damaged("data offset before the start of the file", traf([](int32_t) {
                    // The offset counts from the 'moof', which lies far less than 100000 bytes
                    // into the file, so the sum is negative.
                    return std::vector<Bytes>{Tfhd(0, kTrack), SizedRun(-100000, {4})};
                })),
        Damaged("base offset beyond the file", traf([](int32_t) {
                    return std::vector<Bytes>{Tfhd(0x1, kTrack, {BE64(0xFFFFFFFFFF00ull)}),
                                              Trun(0x200, 1, {BE32(4)})};
                })),
        Damaged("trun before tfhd", traf([](int32_t toData) {
                    // 'tfhd' names the track and its defaults, so a run ahead of it belongs to no
                    // known track.
                    return std::vector<Bytes>{SizedRun(toData, {4}), Tfhd(0, kTrack)};
                })),
        Damaged("samples of another sample description", traf([](int32_t toData) {
                    // Flag 0x2 selects sample description 2, while the 'stsd' lists just one.
                    return std::vector<Bytes>{Tfhd(0x2, kTrack, {BE32(2)}), SizedRun(toData, {4})};
                })),
        Damaged("traf child larger than the traf", traf([](int32_t) {
                    return std::vector<Bytes>{Tfhd(0, kTrack), RawBox(400, "trun", Zeros(8))};
                })),
        Damaged("tfhd shorter than its fields", traf([](int32_t) {
                    // Flag 0x1 promises an 8-byte base offset, but 2 bytes follow the track id.
                    return std::vector<Bytes>{FlaggedBox("tfhd", 0x1, {BE32(kTrack), Zeros(2)})};
                })),
    };
    {
        FileBuilder f = Fragmented();
        // The first packet ends at 100 of the 150 bytes. The second starts inside the file but
        // ends beyond it, so it is dropped while the first stays.
        const uint64_t at = f.AddFragment(OneRun({100, 100000}), 150);
        cases.push_back({"a run that reaches past the end of the file keeps the packets inside it", f.bytes,
                         Back(at, {100})});
    }
    {
        FileBuilder f = Fragmented();
        const uint64_t at = f.AddFragment(OneRun({31}), 31);
        // A size of 4 cannot even cover the 8-byte box header, so there is no telling where the
        // next box starts; the good fragment behind it must stay unread.
        f.Add(RawBox(4, "free"));
        f.AddFragment(OneRun({32}), 32);
        cases.push_back(
            {"a top-level box shorter than its header ends the fragments", f.bytes, Back(at, {31})});
    }
    {
        FileBuilder f = Fragmented();
        const uint64_t at = f.AddFragment(OneRun({33}), 33);
        f.Add(ClaimingBox("moof", 1000, {FullBox("mfhd", {BE32(2)})}));
        cases.push_back({"a moof larger than the rest of the file", f.bytes, Back(at, {33})});
    }
    {
        FileBuilder f = Fragmented();
        f.AddFragment(
            traf([](int32_t toData) {
                // Three sizes are announced and none is stored. With no earlier packets to keep,
                // the damage becomes an error of the whole file.
                return std::vector<Bytes>{Tfhd(0, kTrack), Trun(0x201, 3, {BE32(uint32_t(toData))})};
            }),
            8);
        cases.push_back(
            {"only fragment damaged: the audio cannot be reached", f.bytes, {}, kHostErrorFileFormat});
    }
    {
        FileBuilder f = Fragmented();
        f.AddFragment(
            [](int32_t toData, uint64_t) {
                return std::vector<Bytes>{Traf({Tfhd(0, kOtherTrack), SizedRun(toData, {4})})};
            },
            4);
        cases.push_back({"fragments only of another track", f.bytes, {}, kHostErrorFileFormat});
    }
    // The 'moov' announces fragments through 'mvex' but lists no packets itself, so without a
    // fragment there is nothing to play.
    cases.push_back({"no fragment at all", Fragmented().bytes, {}, kHostErrorFileFormat});
    return cases;
}

// A fragment is read through a block of 4096 bytes: runs whose records
// cross its edges, ours and another track's, read as any other.
std::vector<FragmentCase> BlockEdgeCases() {
    // At 4 bytes a record the runs take 6000 and 4400 bytes, each more than one block, so both
    // cross an edge wherever they begin.
    std::vector<uint32_t> ours(1500), theirs(1100);
    // Neighbouring sizes differ, so a record lost or read twice at an edge shifts the offsets
    // after it and shows up in the comparison.
    for (size_t i = 0; i < ours.size(); ++i) ours[i] = uint32_t(1 + i % 13);
    for (size_t i = 0; i < theirs.size(); ++i) theirs[i] = uint32_t(2 + i % 5);
    uint64_t theirBytes = 0;
    for (uint32_t size : theirs) theirBytes += size;
    uint64_t ourBytes = 0;
    for (uint32_t size : ours) ourBytes += size;
    auto records = [](const std::vector<uint32_t>& sizes) {
        std::vector<Bytes> each;
        for (uint32_t size : sizes) each.push_back(BE32(size));
        return Cat(each);
    };
    FileBuilder f = Fragmented();
    // Theirs first, at the data offset; ours after their data.
    const uint64_t dataAt = f.AddFragment(
        [&](int32_t toData, uint64_t) {
            return std::vector<Bytes>{
                Traf({Tfhd(0, kOtherTrack),
                      Trun(0x201, uint32_t(theirs.size()), {BE32(uint32_t(toData)), records(theirs)})}),
                Traf({Tfhd(0, kTrack), Trun(0x200, uint32_t(ours.size()), {records(ours)})})};
        },
        size_t(theirBytes + ourBytes));
    std::vector<Packet> packets;
    // Their sizes run through 2 to 6, which makes 4400 bytes for 1100 samples; our first packet
    // lies right behind those.
    uint64_t at = dataAt + theirBytes;
    for (uint32_t size : ours) {
        packets.push_back({at, size, 4096});
        at += size;
    }
    return {{"runs whose records cross block edges", f.bytes, packets}};
}

std::vector<FragmentCase> AllCases() {
    std::vector<FragmentCase> all = PlacementCases();
    for (FragmentCase& c : BlockEdgeCases()) all.push_back(std::move(c));
    for (FragmentCase& c : DamageCases()) all.push_back(std::move(c));
    return all;
}

// Reads the index back through its own queries. A failed query fails the test but not the loop,
// and leaves that packet with duration and size 0.
std::vector<Packet> IndexedPackets(const StreamRecord& record) {
    std::vector<Packet> packets;
    for (uint32_t n = 0; n < record.index.packetCount; ++n) {
        uint32_t duration = 0, size = 0;
        EXPECT_TRUE(GetPacketInfo(record.index, n, &duration, &size));
        packets.push_back({GetPacketOffset(record.index, n), size, duration});
    }
    return packets;
}

class FragmentWalk : public HostTest, public ::testing::WithParamInterface<FragmentCase> {};

TEST_P(FragmentWalk, IndexesThePacketsOfEveryFragment) {
    const FragmentCase& c = GetParam();
    HostFile file = ZELKTEST_OpenMemory(c.file.data(), c.file.size(), 0);
    StreamRecord* walk = OpenMp4Record(file);
    if (c.error != kHostOk) {
        EXPECT_EQ(walk, nullptr);
        EXPECT_EQ(ZELK_ErrorGetCode(), c.error);
        return;
    }
    ASSERT_NE(walk, nullptr) << "error " << ZELK_ErrorGetCode();
    EXPECT_EQ(IndexedPackets(*walk), c.packets);
    // The file is complete, so one walk must have indexed it all, with nothing left for an
    // extender to add.
    EXPECT_EQ(walk->extender, nullptr);
    ReleaseStream(walk);
}

// Arriving a byte at a time, the index grows fragment by fragment to the
// same packets: what it holds at any step is a beginning of them, so no
// fragment was read before all of it was there.
class ArrivingFragmentWalk : public FragmentWalk {};

TEST_P(ArrivingFragmentWalk, TheIndexGrowsToTheSamePackets) {
    const FragmentCase& c = GetParam();
    // The marker is the type field of the box; its 32-bit size lies 4 bytes before. Start plus
    // size is the end of the 'moov', and the file opens with exactly that much there.
    const uint64_t moovAt = MarkerOffset(c.file, "moov") - 4;
    const uint64_t described = moovAt + LoadBE32(c.file, moovAt);
    HostFile file = ZELKTEST_OpenArriving(c.file.data(), c.file.size(), described, 0);
    StreamRecord* walk = OpenMp4Record(file);
    ASSERT_NE(walk, nullptr) << "error " << ZELK_ErrorGetCode();
    StreamRecord& record = *walk;
    // ExtendIndex clears the extender once it finishes, which ends the loop. The bound lets one
    // more round run after the last byte is there, and makes an extender that never finishes fail
    // the test instead of hanging it.
    for (uint64_t arrived = described; record.extender != nullptr; ++arrived) {
        ASSERT_LE(arrived, c.file.size());
        ZELKTEST_Arrive(file, 1);
        ExtendIndex(record);
        const std::vector<Packet> known = IndexedPackets(record);
        // Must come before std::equal, which reads as many expected packets as are known and would
        // otherwise run past the end of the list.
        ASSERT_LE(known.size(), c.packets.size());
        ASSERT_TRUE(std::equal(known.begin(), known.end(), c.packets.begin())) << arrived << " bytes there";
    }
    // An index that stayed empty would pass as a beginning at every step, so the full list is
    // compared once more at the end.
    EXPECT_EQ(IndexedPackets(record), c.packets);
    ReleaseStream(walk);
}

// The files that play, with their 'moov' first, as a file that arrives has it.
std::vector<FragmentCase> ArrivingCases() {
    std::vector<FragmentCase> cases;
    for (FragmentCase& c : AllCases()) {
        // Cases that end in an error are left out because this test requires the open to succeed.
        // The other exclusion goes by the case's name, so renaming that case would let it in.
        if (c.error == kHostOk && c.name.find("before the moov") == std::string::npos)
            cases.push_back(std::move(c));
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, FragmentWalk, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Files, ArrivingFragmentWalk, ::testing::ValuesIn(ArrivingCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
