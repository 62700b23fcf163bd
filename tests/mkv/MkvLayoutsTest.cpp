// Matroska layouts the writers at hand do not make, and damaged or refused
// files, built from the frames of ffmpeg's file: each row one layout and
// what must come of it, on a local file, on a source that cannot tell its
// length and on a file arriving in small steps.
#include <cctype>
#include <cstring>
#include <functional>
#include <string>

#include "e2e/E2eTest.h"
#include "mkv/MkvParts.h"
#include "support/ByteCompare.h"
#include "support/UnsizedSource.h"

namespace {

using namespace elements;
using boxes::BE32;
using boxes::Tag;
using Frames = std::vector<Bytes>;

// Source frames one full coded frame decodes to. Where damage ends playback after n whole blocks
// of one frame, the row expects n * kFrames, so 7 blocks give 28672.
constexpr uint32_t kFrames = 4096;
constexpr uint64_t kTrack = 1;
// The refusal for which the test lets an arriving file open first and then end without output. The
// rows below write the same value as a plain 41.
constexpr uint32_t kHostErrorFileFormat = 41;

// What the rows are built from and compared with. A null `fixture` is the one sign that nothing
// usable was loaded, and the test checks it before it builds anything.
struct Subject {
    const Fixture* fixture = nullptr;
    MkvParts parts;
    std::vector<int32_t> source;
    uint64_t frames = 0;  // of the source
};

// ffmpeg's stereo file: one frame a SimpleBlock, the last frame short.
const Subject& LoadSubject() {
    // Built on first use and then shared by every row. It cannot wait for the test body, because a
    // row of kCases calls FrameCount() while that table is being initialised, before main.
    static const Subject subject = [] {
        Subject s;
        for (const Fixture& f : MkvFixtures()) {
            if (f.name == "mkv-ffmpeg16-stereo") s.fixture = &f;
        }
        // ReadMkvParts returns an empty string on success, so a non-empty one is a failure. The
        // fixture is then reset to null, so that a file found but not understood skips the tests
        // just as a missing one does.
        if (s.fixture == nullptr || !ReadMkvParts(FixtureFile(*s.fixture), s.parts).empty()) {
            s.fixture = nullptr;
            return s;
        }
        s.source = FixtureSource(*s.fixture);
        s.frames = s.fixture->frames;
        return s;
    }();
    return subject;
}

const MkvParts& Parts() { return LoadSubject().parts; }
size_t FrameCount() { return Parts().frames.size(); }
Frames AllFrames() { return Parts().frames; }

Bytes Track(std::initializer_list<Bytes> more = {}) {
    return AudioTrack(kTrack, "A_ALAC", Parts().config, more);
}
Bytes TracksOf(std::initializer_list<Bytes> entries) { return Element(kTracks, Cat(entries)); }
Bytes Head(const std::string& docType = "matroska") { return EbmlHeader(docType); }

// Blocks of `perBlock` frames each from `frames`, with the given lacing.
std::vector<Bytes> Blocks(const Frames& frames, size_t perBlock, Lacing lacing, uint64_t track = kTrack) {
    // The last block takes what is left: 10 frames at 4 a block give 4, 4 and 2. `perBlock` must
    // not be 0, or the loop would never advance.
    std::vector<Bytes> out;
    for (size_t i = 0; i < frames.size(); i += perBlock) {
        const Frames some(frames.begin() + long(i),
                          frames.begin() + long(std::min(frames.size(), i + perBlock)));
        out.push_back(SimpleBlock(track, some, lacing));
    }
    return out;
}
// Clusters of `perCluster` blocks each.
Bytes Clusters(const std::vector<Bytes>& blocks, size_t perCluster, bool unknownSize = false) {
    // Groups as Blocks does, with a shorter last cluster. An entry of `blocks` is copied as it
    // stands, so it may also be a BlockGroup, damaged bytes or several elements joined together,
    // and still counts as one.
    Bytes out;
    for (size_t i = 0; i < blocks.size(); i += perCluster) {
        const std::vector<Bytes> some(blocks.begin() + long(i),
                                      blocks.begin() + long(std::min(blocks.size(), i + perCluster)));
        const Bytes cluster = unknownSize ? UnknownCluster(some) : Cluster(some);
        out.insert(out.end(), cluster.begin(), cluster.end());
    }
    return out;
}
Bytes Segment(std::initializer_list<Bytes> children) { return Element(kSegment, Cat(children)); }
Bytes UnknownSegment(std::initializer_list<Bytes> children) { return UnknownSizeElement(kSegment, children); }
// As ffmpeg writes it: one frame a SimpleBlock, clusters of eight.
Bytes Plain() {
    return Cat(
        {Head(), Segment({Info(), TracksOf({Track()}), Clusters(Blocks(AllFrames(), 1, Lacing::kNone), 8)})});
}
// `clusters` is whatever follows the Tracks, so rows also pass other top-level elements between or
// after the clusters.
Bytes WithClusters(const Bytes& clusters) {
    return Cat({Head(), Segment({Info(), TracksOf({Track()}), clusters})});
}
Bytes Cues() {
    // The cluster position is a fixed 40, not worked out from the layout the Cues are put in. Rows
    // that hold Cues still expect the whole source, so playback must not depend on this entry.
    return Element(
        kCues, {Element(kCuePoint,
                        {Uint(kCueTime, 0),
                         Element(kCueTrackPositions, {Uint(kCueTrack, 1), Uint(kCueClusterPosition, 40)})})});
}
// A block whose frames' sizes are given by `lacing`, with one size changed.
Bytes BlockWithLaceHead(const Frames& frames, const Bytes& laceHead, uint8_t lacingBits) {
    // The block's head is the track number, a two-byte time of 0 and the flags, whose lacing bits
    // are 0x02 for Xiph, 0x04 for fixed and 0x06 for EBML. `laceHead` begins with the number of
    // frames less one. Nothing here checks it against `frames`, which is what lets a row lie about
    // the sizes.
    Bytes data = Cat({Vint(kTrack), Bytes{0, 0, uint8_t(0x80 | lacingBits)}, laceHead});
    for (const Bytes& f : frames) data.insert(data.end(), f.begin(), f.end());
    return Element(kSimpleBlock, data);
}
// The first `n` frames' blocks, then `bad`, then the rest.
Bytes DamagedAt(size_t n, const Bytes& bad) {
    // The blocks after `bad` are intact, yet the rows expect only the n before it: playback ends
    // at the damage and does not pick up again behind it.
    std::vector<Bytes> blocks = Blocks(AllFrames(), 1, Lacing::kNone);
    blocks.insert(blocks.begin() + long(n), bad);
    // A thousand blocks a cluster keeps the damage in the same cluster as its neighbours, as long
    // as the fixture has fewer blocks than that.
    return WithClusters(Clusters(blocks, 1000));
}
// ns for a count of frames at 44.1 kHz, rounded.
int64_t Nanoseconds(uint64_t frames) { return int64_t((frames * 1000000000ull + 22050) / 44100); }

// `build` is a function so that a row's file is put together only when its test runs, after the
// check that the fixture is there.
struct LayoutCase {
    const char* name;
    std::function<Bytes()> build;
    uint32_t error;              // 0: plays source frames [0, last)
    uint64_t last;               // kEnd: the source's end; EndLess(n): n frames before it
    uint32_t arrivingError = 0;  // what a file still arriving gives instead, when not the same
};

// Ends are written as distances below the largest 64-bit value, so a row need not know the
// source's length. EndLess(1000) lies 1000 below kEnd, and the test turns that back into the
// source's frames less 1000. FromEnd takes the top 2^20 values for such distances, so a plain
// count must stay below them.
constexpr uint64_t kEnd = ~uint64_t{0};
constexpr uint64_t EndLess(uint64_t n) { return kEnd - n; }
constexpr bool FromEnd(uint64_t last) { return last >= EndLess(1u << 20); }

const LayoutCase kCases[] = {
    {"as ffmpeg writes it", Plain, 0, kEnd},
    {"webm",
     [] {
         return Cat({Head("webm"), Segment({Info(), TracksOf({Track()}),
                                            Clusters(Blocks(AllFrames(), 1, Lacing::kNone), 8)})});
     },
     0, kEnd},
    {"EBML lacing, eight frames a block",
     [] { return WithClusters(Clusters(Blocks(AllFrames(), 8, Lacing::kEbml), 2)); }, 0, kEnd},
    {"Xiph lacing, five frames a block",
     [] { return WithClusters(Clusters(Blocks(AllFrames(), 5, Lacing::kXiph), 3)); }, 0, kEnd},
    {"fixed lacing of one frame a block",
     [] { return WithClusters(Clusters(Blocks(AllFrames(), 1, Lacing::kFixed), 4)); }, 0, kEnd},
    {"all frames in one cluster, laced in blocks of 256 and fewer",
     [] { return WithClusters(Clusters(Blocks(AllFrames(), 256, Lacing::kEbml), 1)); }, 0, kEnd},
    {"BlockGroups with durations",
     [] {
         // Each group carries the same duration, even the last one, whose final frame is short.
         // The row expects the source's exact end, so the length has to come from the frames and
         // not from the durations.
         std::vector<Bytes> groups;
         for (size_t i = 0; i < FrameCount(); i += 3) {
             groups.push_back(
                 Group(kTrack, Parts().Frames(i, i + 3), Lacing::kEbml, {Uint(kBlockDuration, 279)}));
         }
         return WithClusters(Clusters(groups, 2));
     },
     0, kEnd},
    {"DiscardPadding on the last block",
     [] {
         // The last two frames share one laced group, and the padding applies to the group's end.
         // 1000 frames at 44.1 kHz are 22675737 ns, which must round back to exactly 1000 frames
         // dropped.
         std::vector<Bytes> blocks = Blocks(Parts().Frames(0, FrameCount() - 2), 4, Lacing::kXiph);
         blocks.push_back(Group(kTrack, Parts().Frames(FrameCount() - 2, FrameCount()), Lacing::kXiph,
                                {Discard(Nanoseconds(1000))}));
         return WithClusters(Clusters(blocks, 3));
     },
     0, EndLess(1000)},
    {"DiscardPadding on a block before the last is not heard of",
     [] {
         // Only the fourth block asks for 500 frames to be dropped. The row expects the full
         // source, so padding counts on the last block alone.
         std::vector<Bytes> blocks;
         for (size_t i = 0; i < FrameCount(); ++i) {
             blocks.push_back(
                 i == 3 ? Group(kTrack, Parts().Frames(3, 4), Lacing::kNone, {Discard(Nanoseconds(500))})
                        : SimpleBlock(kTrack, Parts().Frames(i, i + 1)));
         }
         return WithClusters(Clusters(blocks, 5));
     },
     0, kEnd},
    {"Segment and Clusters of unknown size",
     [] {
         // With no sizes given, a cluster ends only where the next one begins, and the last ends
         // with the file.
         return Cat({Head(), UnknownSegment({Info(), TracksOf({Track()}),
                                             Clusters(Blocks(AllFrames(), 2, Lacing::kEbml), 3, true)})});
     },
     0, kEnd},
    {"Clusters of unknown size, Cues and Tags after them",
     [] {
         // Here the last cluster is ended by the Cues, an element that cannot be a cluster's
         // child. Reading on as if it were one would run into data that holds no blocks.
         return Cat({Head(), Segment({Info(), TracksOf({Track()}),
                                      Clusters(Blocks(AllFrames(), 1, Lacing::kNone), 4, true), Cues(),
                                      Element(kTags, {Void(10)})})});
     },
     0, kEnd},
    {"Cues before the clusters, SeekHead, Void and CRC-32 everywhere",
     [] {
         std::vector<Bytes> blocks = Blocks(AllFrames(), 2, Lacing::kXiph);
         // Every third entry becomes three elements, a Void, the block and a CRC-32, so children
         // that are not blocks stand both before and after blocks inside the clusters.
         for (size_t i = 0; i < blocks.size(); i += 3) blocks[i] = Cat({Void(1), blocks[i], Crc()});
         return Cat({Head(), Segment({Crc(), Element(kSeekHead, {Void(20)}), Void(300), Info(),
                                      TracksOf({Crc(), Track(), Void(2)}), Cues(), Void(7),
                                      Clusters(blocks, 4), Void(1)})});
     },
     0, kEnd},
    {"Tags, Chapters and Attachments between clusters",
     [] {
         const Frames all = AllFrames();
         const Frames front(all.begin(), all.begin() + 10), back(all.begin() + 10, all.end());
         return WithClusters(Cat({Clusters(Blocks(front, 1, Lacing::kNone), 4), Element(kTags, {Void(30)}),
                                  Element(kChapters, {Zeros(2000)}), Element(kAttachments, {Zeros(70000)}),
                                  Clusters(Blocks(back, 3, Lacing::kEbml), 2)}));
     },
     0, kEnd},
    {"other tracks' blocks among the track's",
     [] {
         // Each frame of the track stands between a block of track 2 and a laced group of track 3.
         // Taking either for the track's own would put zero bytes among the frames and spoil the
         // output.
         std::vector<Bytes> blocks;
         for (const Bytes& frame : AllFrames()) {
             blocks.push_back(SimpleBlock(2, {Zeros(200)}));
             blocks.push_back(SimpleBlock(kTrack, {frame}));
             blocks.push_back(Group(3, {Zeros(9), Zeros(9)}, Lacing::kFixed));
         }
         const Bytes video =
             Element(kTrackEntry, {Uint(kTrackNumber, 2), Uint(kTrackType, 1),
                                   String(kCodecId, "V_MPEG4/ISO/ASP"), Element(kCodecPrivate, Zeros(50))});
         // A second ALAC track with the same configuration. The codec alone does not decide, then:
         // the first ALAC track in the Tracks is the one that must play.
         const Bytes second = AudioTrack(3, "A_ALAC", Parts().config);
         return Cat({Head(), Segment({Info(), TracksOf({video, Track(), second}), Clusters(blocks, 9)})});
     },
     0, kEnd},
    {"the track numbered 300, Tracks before Info",
     [] {
         // A one-byte track number reaches only 126, so 300 takes two bytes and moves the time,
         // flags and frame data of each block one byte further on.
         return Cat({Head(), Segment({TracksOf({AudioTrack(300, "A_ALAC", Parts().config)}), Info(24389),
                                      Clusters(Blocks(AllFrames(), 4, Lacing::kEbml, 300), 2)})});
     },
     0, kEnd},
    {"the configuration as an 'alac' atom",
     [] {
         // The size 36 covers the 12 bytes of size, tag and version, and a 24-byte configuration
         // after them.
         const Bytes atom = Cat({BE32(36), Tag("alac"), BE32(0), Parts().config});
         return Cat({Head(), Segment({Info(), TracksOf({AudioTrack(kTrack, "A_ALAC", atom)}),
                                      Clusters(Blocks(AllFrames(), 1, Lacing::kNone), 8)})});
     },
     0, kEnd},
    {"a Cluster before the Tracks",
     [] {
         // The first four frames come before the track's number and configuration are known. A
         // complete file must still play from its very first frame, while an arriving one is
         // refused with 47.
         const Frames all = AllFrames();
         const Frames front(all.begin(), all.begin() + 4), back(all.begin() + 4, all.end());
         return Cat({Head(), Segment({Info(), Clusters(Blocks(front, 1, Lacing::kNone), 4),
                                      TracksOf({Track()}), Clusters(Blocks(back, 1, Lacing::kNone), 4)})});
     },
     0, kEnd, 47},
    // Damage: every block before it plays.
    {"file cut inside a block",
     [] {
         Bytes file = Plain();
         // Takes off the last frame and 20 bytes more. That is more than the last block's own
         // head, so the block before it loses its tail as well, and two frames are missing from
         // what plays.
         file.resize(file.size() - Parts().frames.back().size() - 20);
         return file;
     },
     0, (FrameCount() - 2) * kFrames},
    {"a cluster claiming more than the segment holds",
     [] {
         // Six blocks in a sound cluster, then a cluster that claims 1 GiB but holds one whole
         // block. That block still plays, which makes seven.
         return WithClusters(
             Cat({Clusters(Blocks(Parts().Frames(0, 6), 1, Lacing::kNone), 6),
                  Claiming(kCluster, 1u << 30, {SimpleBlock(kTrack, Parts().Frames(6, 7))})}));
     },
     0, 7 * kFrames},
    {"a block overrunning its cluster",
     [] {
         Bytes block = SimpleBlock(kTrack, Parts().Frames(5, 6));
         Bytes cluster = Cat({Clusters(Blocks(Parts().Frames(0, 5), 1, Lacing::kNone), 5)});
         // The cluster holds the block's head and half of it.
         const Bytes cut(block.begin(), block.begin() + long(block.size() / 2));
         // The cut block's size points past the end of its cluster. The cluster after it is intact
         // but must not be played, so only the first five frames count.
         return WithClusters(
             Cat({cluster, Cluster({cut}), Clusters(Blocks(Parts().Frames(6, 99), 1, Lacing::kNone), 5)}));
     },
     0, 5 * kFrames},
    {"an element ID of a zero byte",
     [] {
         return DamagedAt(7, Bytes{0x00, 0x81, 0x00});
     },
     0, 7 * kFrames},
    {"Xiph sizes beyond the block",
     [] {
         const Frames two = Parts().Frames(3, 5);
         Bytes head{1};
         // Writes the first frame's size as the size of both frames plus 1, one byte more than the
         // data there is. Xiph sizes are runs of 255 closed by a smaller byte, so 510 becomes 255,
         // 255, 0, and the loop stops only after that closing byte.
         for (size_t left = two[0].size() + two[1].size() + 1;; left -= 255) {
             head.push_back(uint8_t(left >= 255 ? 255 : left));
             if (left < 255) break;
         }
         return DamagedAt(3, BlockWithLaceHead(two, head, 0x02));
     },
     0, 3 * kFrames},
    {"EBML sizes summing to the whole block",
     [] {
         // The first frame's size takes up all the data, which leaves nothing for the second,
         // whose size is what remains.
         const Frames two = Parts().Frames(3, 5);
         return DamagedAt(3,
                          BlockWithLaceHead(two, Cat({Bytes{1}, Vint(two[0].size() + two[1].size())}), 0x06));
     },
     0, 3 * kFrames},
    {"an EBML difference below zero size",
     [] {
         // The second size is stored as a signed difference from the first. A two-byte zero stands
         // for -8191, so after a first frame shorter than 8191 bytes the second size falls below
         // zero.
         const Frames three = Parts().Frames(3, 6);
         return DamagedAt(3,
                          BlockWithLaceHead(three, Cat({Bytes{2}, Vint(three[0].size()), Vint(0, 2)}), 0x06));
     },
     0, 3 * kFrames},
    {"fixed lacing that does not divide the block",
     [] {
         const Frames two = Parts().Frames(3, 5);
         // Filler that makes the total odd, so that two equal frames cannot fill it: 1000 + 1000
         // gets 1 byte and becomes 2001, 1000 + 1001 gets 2 and becomes 2003.
         const Bytes odd((two[0].size() + two[1].size()) % 2 == 0 ? 1 : 2, 7);
         return DamagedAt(3, BlockWithLaceHead(Frames{Cat({two[0], two[1]}), odd}, Bytes{1}, 0x04));
     },
     0, 3 * kFrames},
    {"a block of only its head",
     [] {
         return DamagedAt(4, Element(kSimpleBlock, Cat({Vint(kTrack), Bytes{0, 0, 0x80}})));
     },
     0, 4 * kFrames},
    {"an unknown size inside a cluster",
     [] { return DamagedAt(2, RawElement(kSimpleBlock, UnknownSize(), Zeros(10))); }, 0, 2 * kFrames},
    // Refused.
    {"another DocType",
     [] {
         // A complete, playable file follows the wrong header. It must not be searched for: the
         // first header decides.
         return Cat({Head("matroskb"), Plain()});
     },
     41, 0},
    {"IDs longer than 4 bytes",
     [] {
         return Cat(
             {Element(kEbml, {Uint(0x42F2, 5), String(kDocType, "matroska")}),
              Segment({Info(), TracksOf({Track()}), Clusters(Blocks(AllFrames(), 1, Lacing::kNone), 8)})});
     },
     41, 0},
    {"no ALAC track",
     [] {
         return Cat({Head(), Segment({Info(), TracksOf({AudioTrack(kTrack, "A_FLAC", Parts().config)}),
                                      Clusters(Blocks(AllFrames(), 1, Lacing::kNone), 8)})});
     },
     41, 0},
    {"a compressed track",
     [] {
         // The ContentEncodings element holds nothing but a Void, so its presence alone is enough
         // for the track to be refused.
         return Cat({Head(), Segment({Info(), TracksOf({Track({Element(kContentEncodings, {Void(4)})})}),
                                      Clusters(Blocks(AllFrames(), 1, Lacing::kNone), 8)})});
     },
     41, 0},
    {"no codec configuration",
     [] {
         // Written out by hand because AudioTrack takes a configuration, and this entry must have
         // none.
         const Bytes entry =
             Element(kTrackEntry, {Uint(kTrackNumber, 1), Uint(kTrackType, 2), String(kCodecId, "A_ALAC")});
         return Cat({Head(), Segment({Info(), TracksOf({entry}),
                                      Clusters(Blocks(AllFrames(), 1, Lacing::kNone), 8)})});
     },
     41, 0},
    {"no block of the track",
     [] { return WithClusters(Clusters(Blocks(AllFrames(), 1, Lacing::kNone, 2), 8)); }, 41, 0},
    {"damage before the first block",
     [] {
         return DamagedAt(0, Bytes{0x00, 0x00});
     },
     41, 0},
    {"only the EBML header", [] { return Head(); }, 41, 0},
    // Arriving, the Tracks could still follow the clusters.
    {"no Tracks",
     [] {
         return Cat({Head(), Segment({Info(), Clusters(Blocks(AllFrames(), 1, Lacing::kNone), 8)})});
     },
     41, 0, 47},
};

enum class Source { kLocal, kUnsized, kArriving };

class MkvLayouts : public E2eTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(MkvLayouts, PlayWhatTheyHoldOrAreRefused) {
    const LayoutCase& c = GetParam();
    const Subject& s = LoadSubject();
    // Has to come before build(): some rows step a fixed number of frames into the fixture's list
    // and would run past the end of an empty one.
    if (s.fixture == nullptr) GTEST_SKIP() << "no Matroska fixture from ffmpeg";
    const Bytes bytes = c.build();
    const uint64_t last = FromEnd(c.last) ? s.frames - (kEnd - c.last) : c.last;
    for (const Source source : {Source::kLocal, Source::kUnsized, Source::kArriving}) {
        for (const bool floatOutput : {false, true}) {
            SCOPED_TRACE(testing::Message() << (source == Source::kLocal     ? "local file"
                                                : source == Source::kUnsized ? "unsized source"
                                                                             : "arriving")
                                            << (floatOutput ? " float" : " 16-bit"));
            ZELKTEST_Reset();
            const HostFile file = source == Source::kUnsized ? OpenUnsizedSource(bytes)
                                  : source == Source::kLocal
                                      ? ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0)
                                      : ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 300, 777);
            const StreamHandle stream = plugin_->createFromFile(file, floatOutput ? 0x100 : 0);
            const uint32_t error =
                source == Source::kArriving && c.arrivingError != 0 ? c.arrivingError : c.error;
            // A row refused with 47 when arriving never enters the waiting branch below, since
            // that requires 41. For it, creation itself must fail.
            if (error != 0) {
                // A file still arriving whose blocks have not come yet is
                // waited for; it is refused only where nothing can come.
                if (source == Source::kArriving && stream != 0 && error == kHostErrorFileFormat) {
                    // The stream opened before the file's fault could be seen. Feeding it to the
                    // end must finish it without a single byte of output.
                    const ReadOutcome got = ReadToEnd(stream, 4096 * 4, file, 777);
                    EXPECT_TRUE(got.ended);
                    EXPECT_TRUE(got.bytes.empty());
                    ZELK_StreamFree(stream);
                    continue;
                }
                EXPECT_EQ(stream, 0u);
                EXPECT_EQ(ZELK_ErrorGetCode(), error);
                EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
                // After a refused creation no stream is left to own the file, so the test closes
                // it itself.
                Host().HostCloseFile(file);
                continue;
            }
            ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
            const std::vector<uint8_t> want = ExpectedOutput(s.source, 16, 2, floatOutput, 0, size_t(last));
            // Only the local file has its length checked right after creation, since the other two
            // sources have not shown their whole extent by then.
            if (source == Source::kLocal) {
                EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), want.size());
            }
            // In 16-bit stereo this asks for three coded frames and three source frames more,
            // 49164 bytes, so that successive reads do not keep falling on the edges of coded
            // frames. The file is passed only for the arriving source, which has to be fed while
            // it is read.
            const ReadOutcome got =
                ReadToEnd(stream, 3 * 4096 * 4 + 12, source == Source::kArriving ? file : 0, 777);
            EXPECT_TRUE(got.ended);
            EXPECT_FALSE(got.overran);
            EXPECT_TRUE(SameBytes(got.bytes, want)) << got.bytes.size() << " of " << want.size();
            ZELK_StreamFree(stream);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MkvLayouts, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    // Test names may hold only letters, digits and underscores, so "file cut inside a block"
    // becomes "file_cut_inside_a_block". Row names must therefore differ in more than punctuation.
    // The cast keeps isalnum from being given a negative value.
    for (const char* p = info.param.name; *p != 0; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
    return name;
});

}  // namespace
