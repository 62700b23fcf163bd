// CAF layouts no encoder writes, and damaged or refused files, built from
// the packets of a real encoder's file: each row one layout and what must
// come of it, on a local file and on a source that cannot tell its length.
#include <cstring>
#include <functional>
#include <string>

#include "caf/CafParts.h"
#include "e2e/E2eTest.h"
#include "support/ByteCompare.h"
#include "support/UnsizedSource.h"

namespace {

using namespace chunks;

// CAF files are assembled in memory from the cookie, table header and packets of one real fixture,
// then played and compared with a range of that fixture's source samples, or expected to be
// refused. LoadSubject reads the fixture once, and the small builder functions below draw their
// bytes from it. Each table row pairs a builder with its expected result, and one parameterised
// test runs the rows. Two further tests build their own files for seeks and for cuts. Each test
// checks that the fixture was found before it builds anything, since the builders need its parts.
constexpr uint32_t kFrames = 4096;

struct Subject {
    // Null means there is no usable fixture, and the tests then skip.
    const Fixture* fixture = nullptr;
    CafParts parts;
    std::vector<int32_t> source;
    uint64_t frames = 0;  // of the source
};

// libsndfile's stereo file: its table comes first, its last packet is
// padded and the padding recorded as remainder frames.
const Subject& LoadSubject() {
    // Built on the first call and kept for the whole run, so references into it stay valid.
    static const Subject subject = [] {
        Subject s;
        for (const Fixture& f : CafFixtures()) {
            if (f.name == "caf-sndfile16-stereo") s.fixture = &f;
        }
        // A fixture that cannot be taken apart counts as absent, so the tests skip instead of
        // working from half-filled parts.
        if (s.fixture == nullptr || !ReadCafParts(FixtureFile(*s.fixture), s.parts).empty()) {
            s.fixture = nullptr;
            return s;
        }
        s.source = FixtureSource(*s.fixture);
        s.frames = s.fixture->frames;
        return s;
    }();
    return subject;
}

const CafParts& Parts() { return LoadSubject().parts; }
uint32_t PacketCount() { return uint32_t(Parts().packets.size()); }

// Returned by value, so a row can change its counts without touching the parts other rows share.
TableHeader WrittenHeader() { return Parts().table; }
Bytes Kuki() { return Chunk("kuki", Parts().cookie); }
// The descriptions come from the real packets whatever the header says, which lets a row make the
// two disagree.
Bytes Table(const TableHeader& header) { return Pakt(header, Descriptions(Parts().Sizes())); }
Bytes AllData() { return Data(Parts().PacketBytes()); }
// desc, kuki, pakt, data, as libsndfile writes them.
Bytes Rebuilt() { return Cat({FileHeader(), Desc(), Kuki(), Table(WrittenHeader()), AllData()}); }

// The codec configuration as ffmpeg and Apple's tools wrap it, with a
// channel layout and a terminator after it.
Bytes WrappedKuki() {
    // Takes the 24 bytes of the configuration record alone, so the cookie must hold at least that
    // many.
    const Bytes record(Parts().cookie.begin(), Parts().cookie.begin() + 24);
    return Chunk("kuki",
                 Cat({boxes::Frma(), boxes::AlacBox(record),
                      boxes::Box("chan", {Zeros(4), BE32(0x00650002), Zeros(8)}), boxes::Terminator()}));
}

// Packets first..last-1 with one packet replaced by `bytes`.
Bytes PacketsWith(size_t replaced, const Bytes& bytes) {
    // Changes only the audio bytes; the caller has to change the matching size in the table if the
    // two are to agree. An index past the last packet replaces nothing.
    Bytes out;
    for (size_t i = 0; i < Parts().packets.size(); ++i) {
        const Bytes& p = i == replaced ? bytes : Parts().packets[i];
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct LayoutCase {
    // Also becomes the test's name with every character but letters and digits turned into an
    // underscore, so names must still differ after that.
    const char* name;
    // A function and not the bytes themselves, so a file is built only when its row runs, after
    // the check for the fixture.
    std::function<Bytes()> build;
    uint32_t error;  // 0: plays source frames [first, last)
    uint64_t first;
    uint64_t last;  // kEnd: the source's end; EndLess(n): n frames before it
};

constexpr uint64_t kEnd = ~uint64_t{0};
// The source's end less n frames.
constexpr uint64_t EndLess(uint64_t n) { return kEnd - n; }
// Separates ends counted back from the source's end from plain frame numbers. EndLess(5000) lies
// within 2^20 of the top of the 64-bit range, while 10 * kFrames is just 40,960. An n above 2^20
// would be taken for a frame number.
constexpr bool FromEnd(uint64_t last) { return last >= EndLess(1u << 20); }

// One row calls PacketCount() for its expected end, so the fixture is already loaded while this
// table is initialised, before any test runs. With no fixture the count is 0 and the row is
// skipped like the others.
const LayoutCase kCases[] = {
    {"as libsndfile writes it", Rebuilt, 0, 0, kEnd},
    {"table after the data",
     [] {
         // The reader has to pass over the audio by the size of its chunk to reach the table, then
         // come back for the packets.
         return Cat({FileHeader(), Desc(), Kuki(), AllData(), Table(WrittenHeader())});
     },
     0, 0, kEnd},
    {"data of unknown size, last",
     [] {
         return Cat({FileHeader(), Desc(), Kuki(), Table(WrittenHeader()), DataToEnd(Parts().PacketBytes())});
     },
     0, 0, kEnd},
    {"chunks to pass over everywhere",
     [] {
         // The skipped chunks include an unknown type, an odd size of 3 bytes and an empty body,
         // and one follows the audio. Chunks are not padded to even sizes, so the one after the 3
         // bytes starts directly behind them.
         return Cat({FileHeader(), Desc(), Chunk("chan", Zeros(12)), Chunk("free", Zeros(100)), Kuki(),
                     Chunk("uuid", Zeros(40)), Chunk("info", Cat({BE32(0)})), Table(WrittenHeader()),
                     Chunk("zzzz", Zeros(3)), Chunk("free"), AllData(), Chunk("mark", Zeros(8))});
     },
     0, 0, kEnd},
    {"cookie wrapped in frma and alac",
     [] {
         return Cat({FileHeader(), Desc(), WrappedKuki(), AllData(), Table(WrittenHeader())});
     },
     0, 0, kEnd},
    {"zero bytes after the last description",
     [] {
         // Each zero byte would read as the description of an empty packet. The header's packet
         // count has to end the table, not the size of the chunk.
         const Bytes table = Pakt(WrittenHeader(), Cat({Descriptions(Parts().Sizes()), Zeros(300)}));
         return Cat({FileHeader(), Desc(), Kuki(), table, AllData()});
     },
     0, 0, kEnd},
    {"priming frames within the first packet",
     [] {
         TableHeader h = WrittenHeader();
         h.priming = 1000;
         // Priming, valid and remainder frames together still add up to the frames in the packets.
         h.validFrames -= 1000;
         return Cat({FileHeader(), Desc(), Kuki(), Table(h), AllData()});
     },
     0, 1000, kEnd},
    {"priming frames past the first packet",
     [] {
         TableHeader h = WrittenHeader();
         // 5000 frames are the whole first packet of 4096 and 904 frames of the second.
         h.priming = 5000;
         h.validFrames -= 5000;
         return Cat({FileHeader(), Desc(), Kuki(), Table(h), AllData()});
     },
     0, 5000, kEnd},
    {"remainder frames past the last packet",
     [] {
         TableHeader h = WrittenHeader();
         // More than a packet is cut away, so the end falls in an earlier packet than the last.
         h.remainder += 5000;
         h.validFrames -= 5000;
         return Cat({FileHeader(), Desc(), Kuki(), Table(h), AllData()});
     },
     0, 0, EndLess(5000)},
    {"a valid frame count short of the packets",
     [] {
         TableHeader h = WrittenHeader();
         // The remainder is left alone, so the two counts disagree and the earlier end, given by
         // the valid count, applies.
         h.validFrames -= 3000;
         return Cat({FileHeader(), Desc(), Kuki(), Table(h), AllData()});
     },
     0, 0, EndLess(3000)},
    {"priming beyond every frame is not applied",
     [] {
         TableHeader h = WrittenHeader();
         h.priming = 0x7FFFFFFF;
         return Cat({FileHeader(), Desc(), Kuki(), Table(h), AllData()});
     },
     0, 0, kEnd},
    {"no valid frame count: the remainder alone ends it",
     [] {
         TableHeader h = WrittenHeader();
         // Zero stands for a count that is not given, not for an empty stream.
         h.validFrames = 0;
         return Cat({FileHeader(), Desc(), Kuki(), Table(h), AllData()});
     },
     0, 0, kEnd},
    {"frame counts in the table",
     [] {
         // With 0 frames per packet in the description chunk, each table entry carries its own
         // count. The padded last packet also says 4096, so the remainder still has to trim it.
         const std::vector<uint32_t> frames(PacketCount(), kFrames);
         const Bytes table = Pakt(WrittenHeader(), Descriptions(Parts().Sizes(), frames));
         return Cat({FileHeader(), Desc(0), Kuki(), table, AllData()});
     },
     0, 0, kEnd},
    // Damage: every packet before it plays.
    {"table lists more packets than the data holds",
     [] {
         return Cat({FileHeader(), Desc(), Kuki(), Table(WrittenHeader()), Data(Parts().PacketBytes(0, 10))});
     },
     0, 0, 10 * kFrames},
    {"table lists more packets than it describes",
     [] {
         TableHeader h = WrittenHeader();
         h.packets += 30;
         return Cat({FileHeader(), Desc(), Kuki(), Table(h), AllData()});
     },
     0, 0, uint64_t(PacketCount()) * kFrames},
    {"file cut inside a packet",
     [] {
         Bytes file = Rebuilt();
         // Packets are numbered from 0 here: all bytes from packet 10 on are removed except its
         // first 5, so packets 0 to 9 stay whole and 40,960 frames play.
         const size_t cut = Parts().PacketBytes(10).size() - 5;
         file.resize(file.size() - cut);
         return file;
     },
     0, 0, 10 * kFrames},
    {"data of unknown size cut inside a packet",
     [] {
         Bytes file =
             Cat({FileHeader(), Desc(), Kuki(), Table(WrittenHeader()), DataToEnd(Parts().PacketBytes())});
         file.resize(file.size() - Parts().PacketBytes(10).size() + 5);
         return file;
     },
     0, 0, 10 * kFrames},
    {"a description larger than any frame of the configuration",
     [] {
         std::vector<uint32_t> sizes = Parts().Sizes();
         // The audio really holds 2^20 bytes at this place, so table and data agree and the size
         // alone is wrong. A 16-bit stereo packet of 4096 frames takes 16,384 bytes as plain PCM.
         sizes[10] = 1u << 20;
         return Cat({FileHeader(), Desc(), Kuki(), Pakt(WrittenHeader(), Descriptions(sizes)),
                     Data(PacketsWith(10, Zeros(1u << 20)))});
     },
     0, 0, 10 * kFrames},
    {"a description longer than 64 bits",
     [] {
         const std::vector<uint32_t> sizes = Parts().Sizes();
         Bytes table = Descriptions({sizes.begin(), sizes.begin() + 10});
         // Eleven groups of 7 bits make 77, and the leading group is not zero, so the value cannot
         // fit in 64 bits. The ten descriptions before it still count.
         const Bytes tooLong = Cat({Bytes(10, 0x81), Bytes{0x01}});
         table = Cat({table, tooLong, Descriptions({sizes.begin() + 10, sizes.end()})});
         return Cat({FileHeader(), Desc(), Kuki(), Pakt(WrittenHeader(), table), AllData()});
     },
     0, 0, 10 * kFrames},
    {"a description of ten bytes of leading zero groups",
     [] {
         const std::vector<uint32_t> sizes = Parts().Sizes();
         Bytes table = Descriptions({sizes.begin(), sizes.begin() + 3});
         // The 0x80 bytes add only zero bits, so plain accumulation would still arrive at
         // sizes[3]. The length of the description is what ends the table here, after three
         // packets.
         table =
             Cat({table, Bytes(10, 0x80), Varint(sizes[3]), Descriptions({sizes.begin() + 4, sizes.end()})});
         return Cat({FileHeader(), Desc(), Kuki(), Pakt(WrittenHeader(), table), AllData()});
     },
     0, 0, 3 * kFrames},
    {"a chunk after the table overruns the file",
     [] {
         // The chunk claims 2^40 bytes but brings none, so the audio behind it cannot be reached
         // although the table was whole.
         return Cat(
             {FileHeader(), Desc(), Kuki(), Table(WrittenHeader()), RawChunk("free", 1ll << 40), AllData()});
     },
     41, 0, 0},
    {"table after the data, file cut inside it",
     [] {
         Bytes file = Cat({FileHeader(), Desc(), Kuki(), AllData(), Table(WrittenHeader())});
         const std::vector<uint32_t> sizes = Parts().Sizes();
         // Removes the descriptions from packet 10 on and one byte more, the last of packet 9's
         // description. Nine sizes remain complete, so 9 * 4096 = 36,864 frames play.
         file.resize(file.size() - Descriptions({sizes.begin() + 10, sizes.end()}).size() - 1);
         return file;
     },
     0, 0, 9 * kFrames},
    {"table after the data, file cut before it",
     [] {
         Bytes file = Cat({FileHeader(), Desc(), Kuki(), AllData(), Table(WrittenHeader())});
         // Leaves 20 bytes of the table chunk: its 12-byte chunk header and 8 of the 24 bytes of
         // counts. Without all the counts there is no table to use.
         file.resize(file.size() - Table(WrittenHeader()).size() + 20);
         return file;
     },
     41, 0, 0},
    {"data before the description",
     [] {
         return Cat({FileHeader(), AllData(), Desc(), Kuki(), Table(WrittenHeader())});
     },
     41, 0, 0},
    {"data before the cookie",
     [] {
         return Cat({FileHeader(), Desc(), Table(WrittenHeader()), AllData(), Kuki()});
     },
     41, 0, 0},
    {"a second description before the data",
     [] {
         return Cat({FileHeader(), Desc(), Kuki(), Table(WrittenHeader()), Desc(), AllData()});
     },
     41, 0, 0},
    {"a negative chunk size",
     [] {
         // Taken as unsigned, -5 is a size near 2^64, and adding it to a position would wrap round
         // to an earlier one.
         return Cat({FileHeader(), Desc(), RawChunk("free", -5), Kuki(), Rebuilt()});
     },
     41, 0, 0},
    {"data of unknown size before the table",
     [] {
         // Nothing says where such audio ends, so a table behind it cannot be found. The same
         // chunk is accepted when it comes last.
         return Cat({FileHeader(), Desc(), Kuki(), DataToEnd(Parts().PacketBytes()), Table(WrittenHeader())});
     },
     41, 0, 0},
    {"another format",
     [] {
         return Cat({FileHeader(), Desc(4096, "lpcm"), Kuki(), Table(WrittenHeader()), AllData()});
     },
     41, 0, 0},
    {"another file version",
     [] {
         return Cat({FileHeader(2), Desc(), Kuki(), Table(WrittenHeader()), AllData()});
     },
     41, 0, 0},
    {"a description chunk too short",
     [] {
         // The frames per packet start at byte 20 of the body, just past the end of this one.
         return Cat({FileHeader(), Chunk("desc", Zeros(20)), Kuki(), Table(WrittenHeader()), AllData()});
     },
     41, 0, 0},
    {"no cookie",
     [] {
         return Cat({FileHeader(), Desc(), Table(WrittenHeader()), AllData()});
     },
     41, 0, 0},
    {"no table",
     [] {
         return Cat({FileHeader(), Desc(), Kuki(), AllData()});
     },
     41, 0, 0},
    {"a table of no packets",
     [] {
         return Cat({FileHeader(), Desc(), Kuki(), Pakt({0, 0, 0, 0}, {}), AllData()});
     },
     41, 0, 0},
    {"a table of a negative count",
     [] {
         return Cat({FileHeader(), Desc(), Kuki(), Table({-3, 0, 0, 0}), AllData()});
     },
     41, 0, 0},
    // One description of an empty packet, which is no frame: the stream is
    // made and ends at once.
    {"a table claiming 2^40 packets in a byte",
     [] {
         // The count cannot be believed: room for 2^40 entries would take terabytes, while the
         // chunk has a single byte of descriptions.
         return Cat({FileHeader(), Desc(), Kuki(), Pakt({1ll << 40, 0, 0, 0}, Bytes{0x00}), AllData()});
     },
     0, 0, 0},
    {"only the file header", [] { return FileHeader(); }, 41, 0, 0},
};

// The plain TEST_F tests below use this class too. They have no parameter and must not call
// GetParam().
class CafLayouts : public E2eTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(CafLayouts, PlayWhatTheyHoldOrAreRefused) {
    const LayoutCase& c = GetParam();
    const Subject& s = LoadSubject();
    if (s.fixture == nullptr) GTEST_SKIP() << "no CAF fixture from libsndfile";
    const Bytes bytes = c.build();
    // Turns an end counted from the back into a frame number: for EndLess(5000), kEnd - c.last is
    // 5000, so last becomes s.frames - 5000.
    const uint64_t last = FromEnd(c.last) ? s.frames - (kEnd - c.last) : c.last;
    for (const bool unsized : {false, true}) {
        for (const bool floatOutput : {false, true}) {
            SCOPED_TRACE(testing::Message() << (unsized ? "unsized source" : "local file")
                                            << (floatOutput ? " float" : " 16-bit"));
            ZELKTEST_Reset();
            const HostFile file =
                unsized ? OpenUnsizedSource(bytes) : ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
            const StreamHandle stream = plugin_->createFromFile(file, floatOutput ? 0x100 : 0);
            if (c.error != 0) {
                EXPECT_EQ(stream, 0u);
                EXPECT_EQ(ZELK_ErrorGetCode(), c.error);
                EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
                // After a refusal the file still belongs to the caller, so the test closes it; on
                // success it goes with the stream.
                Host().HostCloseFile(file);
                continue;
            }
            ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
            const std::vector<uint8_t> want =
                ExpectedOutput(s.source, 16, 2, floatOutput, size_t(c.first), size_t(last));
            // A cut or damaged table may promise more than plays; a whole
            // one gives the played length exactly.
            if (FromEnd(c.last)) {
                EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), want.size());
            }
            // In 16-bit stereo this is three packets and 3 frames, so successive reads start at
            // shifting places within a packet.
            const ReadOutcome got = ReadToEnd(stream, 3 * 4096 * 4 + 12);
            EXPECT_TRUE(got.ended);
            EXPECT_FALSE(got.overran);
            EXPECT_TRUE(SameBytes(got.bytes, want)) << got.bytes.size() << " of " << want.size();
            ZELK_StreamFree(stream);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CafLayouts, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    // The cast matters because isalnum is undefined for negative values, which a plain char may
    // hold.
    for (const char* p = info.param.name; *p != 0; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
    return name;
});

// Priming frames: a seek lands on played frames only, and the first packet's
// priming is never heard after a seek back to the start.
TEST_F(CafLayouts, SeeksCountPlayedFramesOnly) {
    const Subject& s = LoadSubject();
    if (s.fixture == nullptr) GTEST_SKIP() << "no CAF fixture from libsndfile";
    TableHeader h = WrittenHeader();
    h.priming = 5000;
    h.validFrames -= 5000;
    const Bytes bytes = Cat({FileHeader(), Desc(), Kuki(), Table(h), AllData()});
    const HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    const StreamHandle stream = plugin_->createFromFile(file, 0);
    ASSERT_NE(stream, 0u);
    const std::vector<uint8_t> want = ExpectedOutput(s.source, 16, 2, false, 5000, s.frames);
    // Both fields count played frames, from 0 at the first frame after the priming. A reached
    // value of kEnd means that the landing place is checked by range.
    struct Seek {
        uint64_t frame;
        uint64_t reached;
    };
    // Packet 1 holds played frames 0..3191 (frames 5000..8191 of the
    // packets); packet 2 starts at played frame 3192.
    for (const Seek seek : {Seek{0, 0}, Seek{100, 0}, Seek{3191, 0}, Seek{3192, 3192}, Seek{5000, 3192},
                            Seek{s.frames - 5001, kEnd}}) {
        // Positions are in bytes, 4 to a 16-bit stereo frame. A seek lands at the start of the
        // packet holding the target: played frame 5000 is frame 10,000 of the packets, inside
        // packet 2, which starts at 8192, so 8192 - 5000 = 3192 is reached.
        const uint64_t reached = ZELK_ChannelSetPosition(stream, seek.frame * 4, 0);
        if (seek.reached == kEnd) {
            // Within the last packet: at its first played frame.
            EXPECT_EQ(reached % 4, 0u);
            EXPECT_LE(reached / 4, seek.frame);
            EXPECT_GT(reached / 4 + kFrames, seek.frame);
        } else {
            EXPECT_EQ(reached, seek.reached * 4) << "frame " << seek.frame;
        }
        const std::vector<uint8_t> got = ReadBytes(stream, 4000 * 4);
        // Close to the end fewer than 4000 frames are left, so only the bytes that both sides have
        // are compared.
        const size_t span = std::min<size_t>(got.size(), want.size() - size_t(reached));
        EXPECT_EQ(std::memcmp(got.data(), want.data() + reached, span), 0) << "frame " << seek.frame;
    }
    // Only s.frames - 5000 frames are played, so this position is one past the last of them and is
    // refused.
    EXPECT_EQ(ZELK_ChannelSetPosition(stream, (s.frames - 5000) * 4, 0), ~uint64_t{0});
    ZELK_StreamFree(stream);
}

}  // namespace

namespace {

// A file cut anywhere in its audio plays every packet wholly before the
// cut and ends; cut before its audio it is refused. libsndfile's file, so
// the table is there whatever the cut.
TEST_F(CafLayouts, CutAnywhereInTheAudioPlaysTheWholePacketsBeforeTheCut) {
    const Subject& s = LoadSubject();
    if (s.fixture == nullptr) GTEST_SKIP() << "no CAF fixture from libsndfile";
    const Bytes whole = Rebuilt();
    // The audio is the last chunk, so its packets fill the file's end and the first one starts
    // here.
    const size_t dataStart = whole.size() - Parts().PacketBytes().size();
    const std::vector<uint32_t> sizes = Parts().Sizes();
    // Cuts up to the last packet: the padding of the last one is then not
    // reached.
    const size_t lastStart = whole.size() - sizes.back();
    // Starting 40 bytes early also covers cuts before the first packet, since the 12-byte chunk
    // header and 4 more bytes precede it. The step of 997 moves each cut to a different place
    // within the packets.
    for (size_t cut = dataStart - 40; cut < lastStart; cut += 997) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        ZELKTEST_Reset();
        const Bytes bytes(whole.begin(), whole.begin() + cut);
        const HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
        const StreamHandle stream = plugin_->createFromFile(file, 0);
        size_t packets = 0;
        // Counts the packets that end at or before the cut. With sizes 3000 and 2000 and a cut
        // 4000 bytes into the audio, the first fits, the second would end at 5000, and the count
        // stays at 1.
        for (size_t end = dataStart; packets < sizes.size() && end + sizes[packets] <= cut; ++packets) {
            end += sizes[packets];
        }
        // This includes a cut inside the first packet: a file without one whole packet is refused,
        // not played as an empty stream.
        if (packets == 0) {
            EXPECT_EQ(stream, 0u);
            EXPECT_EQ(ZELK_ErrorGetCode(), 41u);
            Host().HostCloseFile(file);
            continue;
        }
        ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
        const ReadOutcome got = ReadToEnd(stream, 1 << 16);
        EXPECT_TRUE(got.ended);
        EXPECT_TRUE(SameBytes(got.bytes, ExpectedOutput(s.source, 16, 2, false, 0, packets * kFrames)));
        ZELK_StreamFree(stream);
    }
}

}  // namespace
