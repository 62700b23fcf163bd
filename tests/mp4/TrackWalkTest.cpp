// The box walk over built files: each row is a file, how it arrives, and
// what the walk must end with — an error code, or the place of the first
// packet and the packets of the tables it loaded.
#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "index/PacketIndex.h"
#include "mp4/BoxBuilder.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Mp4TestSupport.h"
#include "mp4/TrackWalk.h"
#include "source/FilePrimitives.h"
#include "support/TestNames.h"

namespace {

using namespace boxes;

// Serves twice: the builders below turn it into boxes, and the test compares the finished index
// with it. The pairs of timeToSample are a packet count and a duration; those of sampleToChunk are
// a first chunk, counted from 1, and the packets in each chunk from there on. Empty offsets mean a
// track without a chunk offset box.
struct Tables {
    std::vector<std::pair<uint32_t, uint32_t>> timeToSample;
    std::vector<std::pair<uint32_t, uint32_t>> sampleToChunk;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> offsets;
    // Holds what follows the fixed fields of the sample entry, and so also what the walk must keep
    // as the stream's configuration.
    Bytes config;
};

// Four packets in two chunks of two. Chunk 1 starts at 1000 and its packets of 100 and 110 bytes
// end at 1210, yet chunk 2 starts at 1230. The gap makes offsets taken from the chunk table differ
// from packets merely laid end to end.
const Tables kTrackA{{{3, 4096}, {1, 1000}}, {{1, 2}}, {100, 110, 120, 130}, {1000, 1230}, Bytes(24, 0xA1)};
// Differs from track A in every table and in the length and fill of its configuration, so a result
// shows which of the two tracks was loaded.
const Tables kTrackB{{{2, 4096}}, {{1, 1}}, {50, 60}, {2000, 2050}, Bytes(28, 0xB2)};

// Takes its argument by value, so the shared constants stay as they are. The emptied list makes
// StblOf leave the 'stco' box out and makes PacketsOf lay the packets end to end.
Tables WithoutOffsets(Tables tables) {
    tables.offsets.clear();
    return tables;
}

Bytes AlacStsd(const Tables& t) { return Stsd({SampleEntry("alac", t.config)}); }

// With no offsets the last child is zero bytes long, so the stbl has no 'stco' at all, which is a
// different file from one whose 'stco' has a count of zero.
Bytes StblOf(const Tables& t) {
    return Box("stbl", {AlacStsd(t), Stts(t.timeToSample), Stsc(t.sampleToChunk), Stsz(t.sizes),
                        t.offsets.empty() ? Bytes{} : Stco(t.offsets)});
}
Bytes AlacTrak(const Tables& t) { return Trak(StblOf(t)); }
// The 'mvhd' in front means the walk has to step over a child before it reaches the first trak.
Bytes Moov(std::initializer_list<Bytes> children) {
    return Box("moov", {FullBox("mvhd", {Zeros(96)}), Cat(children)});
}
// Puts a valid ftyp in front. Rows that test the ftyp itself join their boxes with Cat instead.
Bytes File(std::initializer_list<Bytes> boxes) { return Cat({Ftyp(), Cat(boxes)}); }

// stbl of track A with one box replaced: the tables before it are A's.
Bytes StblWithA(const Bytes& stsd, const Bytes& rest) {
    // The replacement for the size table stands between 'stsc' and 'stco', so a box there that
    // cannot be parsed also keeps the walk from A's chunk offsets.
    const Tables& t = kTrackA;
    return Box("stbl", {stsd, Stts(t.timeToSample), Stsc(t.sampleToChunk), rest, Stco(t.offsets)});
}

// One row of the walk test. When error is set, the test stops after the error code, and the place
// and tables are not looked at.
struct WalkCase {
    std::string name;
    Bytes file;
    uint32_t error;  // 0: the walk succeeds
    FirstPacketCase firstPacket = FirstPacketCase::kChunkOffset;
    // A null marker means that no media position is expected, which the test turns into
    // kNoPosition.
    const char* at = nullptr;  // marker at the remembered 'mdat' (a, b) or the file position (c)
    // What must be loaded when the walk ends, the configuration included. In a row with several
    // tracks this can be a mix of their tables.
    Tables tables{};
    Source source = Source::kLocal;
};

// The place, marker and tables are only filler here, because a failing row is checked for its
// error code and a null result.
WalkCase Fails(std::string name, Bytes file, uint32_t error = kHostErrorFileFormat,
               Source source = Source::kLocal) {
    return {std::move(name), std::move(file), error, FirstPacketCase::kChunkOffset, nullptr, {}, source};
}
// The marker is also given in some rows that take the first packet from a chunk offset: an 'mdat'
// seen before the track is remembered there too, even though the offsets decide the place.
WalkCase Finds(std::string name, Bytes file, FirstPacketCase place, const char* at, Tables tables,
               Source source = Source::kLocal) {
    return {std::move(name), std::move(file), kHostOk, place, at, std::move(tables), source};
}

// Short forms of the three outcomes, named after the letters used at WalkCase::at, to keep the
// rows below readable.
constexpr auto kA = FirstPacketCase::kChunkOffset;
constexpr auto kB = FirstPacketCase::kRememberedMdat;
constexpr auto kC = FirstPacketCase::kHere;

// Boxes a cut-short file claims: each holds a few bytes but says it holds
// 400 MB more, enough for a table of 100 million entries.
constexpr uint32_t kClaimedExtra = 400000000;
// At 4 bytes a size entry, this count needs exactly the 400,000,000 bytes of kClaimedExtra.
constexpr uint32_t kClaimedEntries = 100000000;
// Every enclosing box has to claim the extra bytes as well, since a child larger than its parent
// is refused before its table is looked at. Each parent counts its child's real bytes plus the
// same extra, so the nested claims fit into one another.
Bytes ClaimingTrack(const Bytes& table) {
    Bytes stbl = ClaimingBox("stbl", kClaimedExtra, {AlacStsd(kTrackA), table});
    Bytes minf = ClaimingBox("minf", kClaimedExtra, {stbl});
    Bytes mdia = ClaimingBox("mdia", kClaimedExtra, {minf});
    return ClaimingBox("moov", kClaimedExtra, {ClaimingBox("trak", kClaimedExtra, {mdia})});
}

// The same track is placed before and after its media. With chunk offsets the walk can end at the
// moov; without them it uses the last non-empty 'mdat' seen before the track, or else goes on to
// the next one after it. With two moovs lacking offsets, the second one's tables replace the first
// one's.
std::vector<WalkCase> LayoutCases() {
    const Tables a = kTrackA;
    // Without chunk offsets the place of the first packet has to come from an 'mdat', which is
    // what the rows on remembered and later media rely on.
    const Tables aBare = WithoutOffsets(kTrackA);
    return {
        Finds("moov then mdat with chunk offsets", File({Moov({AlacTrak(a)}), Mdat()}), kA, nullptr, a),
        Finds("mdat then moov with chunk offsets", File({Box("free"), Mdat(), Moov({AlacTrak(a)})}), kA,
              "PKT0", a),
        Finds("mdat then moov without chunk offsets", File({Mdat(), Moov({AlacTrak(aBare)})}), kB, "PKT0",
              aBare),
        Finds("a later mdat before the track is remembered instead",
              File({Mdat("PKT0"), Mdat("PKT1"), Moov({AlacTrak(aBare)})}), kB, "PKT1", aBare),
        Finds("an empty mdat keeps the remembered one", File({Mdat(), Box("mdat"), Moov({AlacTrak(aBare)})}),
              kB, "PKT0", aBare),
        Fails("only an empty mdat before a track without chunk offsets",
              File({Box("mdat"), Moov({AlacTrak(aBare)})})),
        Finds("moov without chunk offsets then mdat", File({Moov({AlacTrak(aBare)}), Box("free"), Mdat()}),
              kC, "PKT0", aBare),
        Finds("64-bit mdat before the track",
              File({LongBox("mdat", {Tag("PKT0"), Zeros(8)}), Moov({AlacTrak(aBare)})}), kB, "PKT0", aBare),
        Finds("64-bit mdat after the track", File({Moov({AlacTrak(aBare)}), LongBox("mdat", {Tag("PKT0")})}),
              kC, "PKT0", aBare),
        Finds("64-bit moov", File({LongBox("moov", {AlacTrak(a)}), Mdat()}), kA, nullptr, a),
        Finds("64-bit unknown box is skipped", File({LongBox("free", {Zeros(20)}), Moov({AlacTrak(a)})}), kA,
              nullptr, a),
        Finds("a second moov starts a fresh search",
              File({Moov({AlacTrak(aBare)}), Moov({AlacTrak(WithoutOffsets(kTrackB))}), Mdat()}), kC, "PKT0",
              WithoutOffsets(kTrackB)),
        Finds("ftyp brands that leave two bytes over",
              Cat({Box("ftyp", {Tag("M4A "), BE32(0), Tag("isom"), Zeros(2)}), Moov({AlacTrak(a)})}), kA,
              nullptr, a),
        Finds("ftyp shorter than its major brand and version",
              Cat({Box("ftyp", {Zeros(5)}), Moov({AlacTrak(a)})}), kA, nullptr, a),
        Finds("any brand is accepted", Cat({Box("ftyp", {Tag("qt  "), BE32(7)}), Moov({AlacTrak(a)})}), kA,
              nullptr, a),
    };
}

// Broken sizes at the top level and directly inside the moov end the whole walk, even where a
// loadable track stands behind the broken box. A size of 1 announces a 64-bit length at the top
// level but is refused in a moov child. The 64-bit length of 12 is too short because that form of
// header alone takes 16 bytes.
std::vector<WalkCase> TopLevelFailureCases() {
    const Tables a = kTrackA;
    return {
        Fails("top-level size 0", File({RawBox(0, "free"), Moov({AlacTrak(a)})})),
        Fails("top-level size shorter than its header", File({RawBox(4, "free"), Moov({AlacTrak(a)})})),
        Fails("64-bit length shorter than its header",
              File({Cat({BE32(1), Tag("free"), BE64(12)}), Moov({AlacTrak(a)})})),
        Fails("file ends before any track", File({Box("free")})),
        Fails("moov without a track", File({Box("moov", {FullBox("mvhd", {Zeros(96)})}), Mdat()})),
        Fails("track without chunk offsets and no mdat after it",
              File({Moov({AlacTrak(WithoutOffsets(a))})})),
        Fails("a box that runs past the end of the file",
              File({ClaimingBox("free", 1000, {}), Moov({AlacTrak(a)})})),
        Fails("a moov that runs past the end of the file",
              File({ClaimingBox("moov", 64, {AlacTrak(WithoutOffsets(a))})})),
        Fails("moov child of size 0", File({Box("moov", {RawBox(0, "mvhd", Zeros(8)), AlacTrak(a)})})),
        Fails("moov child of size 1", File({Box("moov", {RawBox(1, "mvhd", Zeros(16)), AlacTrak(a)})})),
        Fails("moov child shorter than its header", File({Box("moov", {RawBox(4, "free"), AlacTrak(a)})})),
        Fails("moov child larger than the moov",
              File({Box("moov", {RawBox(1000, "mvhd", Zeros(8)), AlacTrak(a)})})),
    };
}

// Damage inside a trak costs only that track, unlike damage among the moov's own children: the
// walk goes on to the next trak. Most rows therefore put track B behind the odd one and expect B's
// tables.
std::vector<WalkCase> TrackChoiceCases() {
    const Tables a = kTrackA;
    const Tables b = kTrackB;
    const Tables bBare = WithoutOffsets(kTrackB);
    // The tables of nines follow an 'avc1' entry and must not be read. Had the 'stco' been loaded,
    // its offsets would remain and the row would end with a chunk offset instead of at the 'mdat'.
    Bytes videoStbl = Box("stbl", {Stsd({SampleEntry("avc1", Zeros(8))}), Stts({{9, 9}}), Stco({9, 9, 9})});
    // Both entries are valid and alike, so the count of two is the one reason to give the track
    // up.
    Bytes twoEntries = Stsd({SampleEntry("alac", a.config), SampleEntry("alac", a.config)});
    Bytes noStbl = Box("trak", {Box("mdia", {Box("minf", {FullBox("smhd", {Zeros(4)})})})});
    // Expected when track A is abandoned after its stbl was loaded and track B brings no 'stco'. B
    // replaces the other tables but A's offsets remain, so B's packets of 50 and 60 bytes, one to
    // a chunk, are expected at 1000 and 1230.
    Tables bWithOffsetsOfA = bBare;
    bWithOffsetsOfA.offsets = a.offsets;
    return {
        Finds("a non-ALAC track is left at its stsd",
              File({Moov({Trak(videoStbl), AlacTrak(bBare)}), Mdat()}), kC, "PKT0", bBare),
        Finds("of two ALAC tracks the first is used", File({Moov({AlacTrak(a), AlacTrak(b)})}), kA, nullptr,
              a),
        Fails("an extra box in mdia abandons the only track",
              File({Moov({Trak(StblOf(a), Box("udta"))}), Mdat()})),
        Finds("an abandoned track's tables stay until replaced",
              File({Moov({Trak(StblOf(a), Box("udta")), AlacTrak(bBare)})}), kA, nullptr, bWithOffsetsOfA),
        Finds("boxes after stbl in minf are skipped",
              File({Moov({Trak(StblOf(a), {}, Cat({Box("free", {Zeros(12)}), Box("udta")})), AlacTrak(b)})}),
              kA, nullptr, a),
        Finds("two stsd entries abandon the track",
              File({Moov({Trak(StblWithA(twoEntries, Stsz(a.sizes))), AlacTrak(b)})}), kA, nullptr, b),
        Finds("a minf without stbl abandons the track", File({Moov({noStbl, AlacTrak(b)})}), kA, nullptr, b),
        Finds("trak child of size 1 abandons the track",
              File({Moov({Box("trak", {RawBox(1, "tkhd", Zeros(16)), Zeros(40)}), AlacTrak(b)})}), kA,
              nullptr, b),
        Finds("mdia child larger than the mdia abandons the track",
              File({Moov({Box("trak", {Box("mdia", {RawBox(500, "mdhd", Zeros(8))})}), AlacTrak(b)})}), kA,
              nullptr, b),
        Finds("stbl child shorter than its header abandons the track",
              File({Moov({Trak(StblWithA(AlacStsd(a), RawBox(4, "free"))), AlacTrak(b)})}), kA, nullptr, b),
        Finds("an empty trak counts as found", File({Moov({Box("trak"), AlacTrak(b)}), Mdat()}), kC, "PKT0",
              Tables{}),
    };
}

// Covers both directions of disagreement between a table's count and its box: spare bytes after
// the entries are ignored, while a count that needs more than the box holds fails the walk.
std::vector<WalkCase> TableCases() {
    const Tables a = kTrackA;
    // A constant size stands for that many packets of the size.
    Tables constant = a;
    // With A's two packets to a chunk the expected offsets become 1000, 1010, 1230 and 1240.
    constant.sizes.assign(4, 10);
    // The six spare bytes lie after the entry, inside the stsd but outside the entry's own size,
    // so they must not end up in the configuration.
    Bytes stsdWithSurplus = FullBox("stsd", {BE32(1), SampleEntry("alac", a.config), Zeros(6)});
    // The spare bytes would change a count worked out from the box size: 12 more bytes in 'stts'
    // hold another whole entry of 8, and 8 more in 'stsz' hold two further sizes. The stored count
    // has to decide.
    Bytes surplusStbl = Box("stbl", {stsdWithSurplus, Stts(a.timeToSample, 12), Stsc(a.sampleToChunk, 4),
                                     Stsz(a.sizes, 8), Stco(a.offsets, 4)});
    // The 16 spare bytes are just what a table of four sizes would take. Since the constant size
    // is 10, they must not be read as sizes of zero.
    Bytes constantWithSurplus = FullBox("stsz", {BE32(10), BE32(4), Zeros(16)});
    // This entry is as long as it says, 4 + 4 + 22 = 30 bytes, but the fixed part of a sound entry
    // is 36 bytes with its header.
    Bytes shortEntry = FullBox("stsd", {BE32(1), BE32(30), Tag("alac"), Zeros(22)});
    // Says 200 bytes where the stsd has 60 left for it.
    Bytes longEntry = FullBox("stsd", {BE32(1), BE32(200), Tag("alac"), Zeros(52)});
    Bytes stsdNoEntry = FullBox("stsd", {BE32(1)});
    // The 28 zeros complete the 36 fixed bytes, and the entry's claimed 400,000,000 bytes fit
    // within what the stsd claims. That leaves a configuration of 399,999,964 bytes that the file
    // does not have.
    Bytes hugeStsd =
        ClaimingBox("stsd", kClaimedExtra, {BE32(0), BE32(1), BE32(kClaimedExtra), Tag("alac"), Zeros(28)});
    auto stblWith = [&](const Bytes& table) {
        return File({Moov({Trak(Box("stbl", {AlacStsd(a), table}))})});
    };
    // The wrapping counts by number: 0x20000001 times 8 is 0x100000008, which leaves 8 in 32 bits,
    // the very size of the data given. 0x15555556 times 12 also leaves 8, which fits in the 12
    // bytes there. The length has to be worked out in more than 32 bits, or by dividing, for these
    // to be refused.
    return {
        Finds("constant-size stsz gives count packets of its size",
              File({Moov({Trak(StblWithA(AlacStsd(a), StszConstant(10, 4)))})}), kA, nullptr, constant),
        Finds("constant-size stsz replaces the size table of an abandoned track",
              File({Moov({Trak(StblOf(a), Box("udta")), Trak(StblWithA(AlacStsd(a), StszConstant(10, 4)))})}),
              kA, nullptr, constant),
        Fails("constant-size stsz whose packets outrun the file",
              File({Moov({Trak(StblWithA(AlacStsd(a), StszConstant(4096, 4)))})})),
        Finds("constant-size stsz longer than its fields",
              File({Moov({Trak(StblWithA(AlacStsd(a), constantWithSurplus))})}), kA, nullptr, constant),
        Finds("tables longer than their entries", File({Moov({Trak(surplusStbl)})}), kA, nullptr, a),
        Fails("stts count beyond its box", stblWith(TableClaiming("stts", 3, Zeros(16)))),
        Fails("stsc count beyond its box", stblWith(TableClaiming("stsc", 2, Zeros(12)))),
        Fails("stsz count beyond its box", stblWith(FullBox("stsz", {BE32(0), BE32(5), Zeros(16)}))),
        Fails("stco count beyond its box", stblWith(TableClaiming("stco", 2, Zeros(4)))),
        // Counts whose byte length wraps 32 bits to what the box holds.
        Fails("stts count times 8 wraps", stblWith(TableClaiming("stts", 0x20000001, Zeros(8)))),
        Fails("stsc count times 12 wraps", stblWith(TableClaiming("stsc", 0x15555556, Zeros(12)))),
        Fails("stsz count times 4 wraps", stblWith(FullBox("stsz", {BE32(0), BE32(0x40000001), Zeros(4)}))),
        Fails("stco count times 4 wraps", stblWith(TableClaiming("stco", 0x40000002, Zeros(8)))),
        Fails("stts box shorter than its count", stblWith(FullBox("stts"))),
        Fails("stsz box shorter than its count", stblWith(FullBox("stsz", {BE32(0)}))),
        Fails("alac entry shorter than its fixed fields",
              File({Moov({Trak(StblWithA(shortEntry, Stsz(a.sizes)))})})),
        Fails("alac entry longer than its stsd", File({Moov({Trak(StblWithA(longEntry, Stsz(a.sizes)))})})),
        Fails("stsd without room for its entry", File({Moov({Trak(StblWithA(stsdNoEntry, Stsz(a.sizes)))})})),
        Fails("size table larger than the file",
              File({ClaimingTrack(RawBox(20 + 4 * kClaimedEntries, "stsz",
                                         Cat({BE32(0), BE32(0), BE32(kClaimedEntries)})))})),
        Fails("alac entry larger than the file", File({ClaimingTrack(hugeStsd)})),
    };
}

// Sound entries as QuickTime and other writers lay them out: the entry's
// version says which fields follow the fixed ones, and the configuration
// is the 'alac' box among the entry's boxes or inside its 'wave'.
std::vector<WalkCase> SoundEntryCases() {
    // Track A supplies the tables around the entry under test.
    const Tables a = kTrackA;
    const Tables b = kTrackB;
    const Bytes alac = AlacBox(a.config);
    // When an 'alac' box is found, the configuration kept is that whole box with its header, not
    // just the record inside, and none of its neighbours such as 'chan' or 'frma'.
    Tables boxed = a;
    boxed.config = alac;
    const Bytes chan = FullBox("chan", {Zeros(20)});
    const Bytes wave = Box("wave", {Frma(), alac, Terminator()});
    // An 'alac' box whose size leaves out the record it holds.
    Tables undersized = a;
    // The box says 24 bytes, of which 8 are header and 4 are zeros, so it reaches only 12 bytes
    // into the 24-byte record behind it. Such a box is not taken as the configuration, and
    // everything after the fixed fields is kept instead.
    undersized.config = Cat({RawBox(24, "alac", Zeros(4)), a.config});
    // No other track follows, so the walk can succeed only by accepting this entry.
    auto withEntry = [&](const Bytes& entry) {
        return File({Moov({Trak(StblWithA(Stsd({entry}), Stsz(a.sizes)))})});
    };
    // Track B stands behind the entry, which tells a track that is merely abandoned from a walk
    // that fails: the rows using this expect B.
    auto beforeTrackB = [&](const Bytes& entry) {
        return File({Moov({Trak(StblWithA(Stsd({entry}), Stsz(a.sizes))), AlacTrak(b)})});
    };
    // Version 0 and unknown versions fall back to the raw bytes when they yield no usable box,
    // while versions 1 and 2 abandon the track. The short version 2 entry has 20 bytes after its
    // fixed part, where that version needs 36 more for its fields.
    return {
        Finds("version 1 entry with its configuration in wave after frma",
              withEntry(QuickTimeEntry(1, Cat({wave, chan}))), kA, nullptr, boxed),
        Finds("version 2 entry with its configuration in wave after frma",
              withEntry(QuickTimeEntry(2, Cat({wave, chan}))), kA, nullptr, boxed),
        Finds("version 1 entry with its alac box among its boxes",
              withEntry(QuickTimeEntry(1, Cat({chan, alac}))), kA, nullptr, boxed),
        Finds("version 1 entry of the ISO form without more fields", withEntry(SampleEntry("alac", alac, 1)),
              kA, nullptr, boxed),
        Finds("version 0 entry keeps only its alac box", withEntry(SampleEntry("alac", Cat({alac, chan}))),
              kA, nullptr, boxed),
        Finds("version 0 entry with a box before its alac box",
              withEntry(SampleEntry("alac", Cat({FullBox("btrt", {Zeros(8)}), alac}))), kA, nullptr, boxed),
        Finds("version 0 entry with its configuration in wave", withEntry(SampleEntry("alac", wave)), kA,
              nullptr, boxed),
        Finds("an entry of unknown version keeps its bytes as they stand",
              withEntry(SampleEntry("alac", a.config, 7)), kA, nullptr, a),
        Finds("version 0 entry whose alac box is too small for the record keeps its bytes",
              withEntry(SampleEntry("alac", undersized.config)), kA, nullptr, undersized),
        Finds("version 2 entry too short for its fields abandons the track",
              beforeTrackB(SampleEntry("alac", Zeros(20), 2)), kA, nullptr, b),
        Finds("version 1 entry without an alac box abandons the track", beforeTrackB(QuickTimeEntry(1, chan)),
              kA, nullptr, b),
        Finds("version 1 entry whose wave runs past the entry abandons the track",
              beforeTrackB(QuickTimeEntry(1, RawBox(200, "wave", Cat({Frma(), alac})))), kA, nullptr, b),
        Finds("version 2 entry whose alac box runs past its wave abandons the track",
              beforeTrackB(QuickTimeEntry(2, Box("wave", {Frma(), RawBox(60, "alac", Zeros(28))}))), kA,
              nullptr, b),
        Finds("version 1 entry with a box shorter than its header abandons the track",
              beforeTrackB(QuickTimeEntry(1, Cat({RawBox(4, "chan"), alac}))), kA, nullptr, b),
    };
}

// An arriving file with its media in front is refused with an error of its own, although the same
// order loads from a local file. With the moov first, the outcomes match the local ones.
std::vector<WalkCase> ArrivingCases() {
    const Tables a = kTrackA;
    const Tables aBare = WithoutOffsets(kTrackA);
    return {
        Fails("arriving file with mdat before moov", File({Mdat(), Moov({AlacTrak(a)})}),
              kHostErrorMediaFirst, Source::kArrivingAll),
        Finds("arriving file with moov first", File({Moov({AlacTrak(a)}), Mdat()}), kA, nullptr, a,
              Source::kArrivingTrickle),
        Finds("arriving file without chunk offsets stops at the mdat",
              File({Moov({AlacTrak(aBare)}), Mdat()}), kC, "PKT0", aBare, Source::kArrivingTrickle),
        // Its seeks refuse what has not arrived; its reads wait for it.
        Finds("arriving file skips a box that has not arrived yet",
              File({Box("free", {Zeros(3000)}), Moov({FullBox("udta", {Zeros(500)}), AlacTrak(a)})}), kA,
              nullptr, a, Source::kArrivingTrickle),
    };
}

// Tables are read in blocks of 4096 bytes: a table that ends exactly at a
// block's end, entries that straddle one, on every kind of source; and
// tables cut short by the end of a source that cannot tell its length.
Tables LargeTrack(uint32_t chunks, uint32_t perChunk) {
    // The built file holds no media, so the offsets point far beyond its end; the rows still
    // expect success, as chunk offsets are not held against the file's length.
    Tables t;
    const uint32_t packets = chunks * perChunk;
    // The two counts add up to the number of packets. There must be more than two packets, or the
    // first count becomes zero or wraps; the smallest track built here has 1024.
    t.timeToSample = {{packets - 2, 4096}, {2, 1000}};
    // One entry could describe all these equal chunks. Writing one for each makes this table grow
    // with the track too, so that it crosses block edges.
    for (uint32_t c = 1; c <= chunks; ++c) t.sampleToChunk.push_back({c, perChunk});
    // Sizes run from 100 to 196 and repeat every 97 packets. As 1024 is not a multiple of 97, the
    // second block of sizes starts at 154 instead of 100, and a block read twice or out of place
    // shows up.
    for (uint32_t p = 0; p < packets; ++p) t.sizes.push_back(100 + p % 97);
    // Chunks are 40000 bytes apart while the fullest holds at most 3 * 196 = 588 bytes, so they do
    // not overlap.
    for (uint32_t c = 0; c < chunks; ++c) t.offsets.push_back(5000 + 40000 * c);
    t.config = Bytes(24, 0xA1);
    return t;
}

std::vector<WalkCase> BlockEdgeCases() {
    // 1024 sizes and 1024 offsets fill one block each; 342 sample-to-chunk
    // entries of 12 bytes cross the first block's end inside an entry.
    const Tables atEdge = LargeTrack(1024, 1);
    // 341 entries of 12 bytes end at 4092, so the last entry has 4 bytes in the first block and 8
    // in the next. The 1026 sizes run 8 bytes over as well.
    const Tables straddling = LargeTrack(342, 3);
    // 1025 entries of 4 bytes make 4100, which leaves a second block of a single size or offset.
    const Tables oneBeyond = LargeTrack(1025, 1);
    std::vector<WalkCase> cases;
    for (Source source : {Source::kLocal, Source::kArrivingTrickle, Source::kUnsized}) {
        // The suffix keeps the names apart, as the test framework wants a unique name for each
        // parameter.
        const std::string on = source == Source::kLocal             ? " (local)"
                               : source == Source::kArrivingTrickle ? " (arriving)"
                                                                    : " (unsized)";
        cases.push_back(Finds("tables ending at a block edge" + on, File({Moov({AlacTrak(atEdge)})}), kA,
                              nullptr, atEdge, source));
        cases.push_back(Finds("entries straddling a block edge" + on, File({Moov({AlacTrak(straddling)})}),
                              kA, nullptr, straddling, source));
        cases.push_back(Finds("tables one entry beyond a block" + on, File({Moov({AlacTrak(oneBeyond)})}), kA,
                              nullptr, oneBeyond, source));
    }
    // The boxes claim the entries their counts need; the source ends first.
    Bytes cutSizes;
    // 1500 sizes are 6000 bytes: the first block is complete and the source ends 1904 bytes into
    // the second.
    for (uint32_t i = 0; i < 1500; ++i) cutSizes = Cat({cutSizes, BE32(100)});
    // The box header, version and flags, constant size and count make the 20 bytes before the
    // entries. The stated size agrees with the count of 3000, so the box itself gives no ground
    // for refusal.
    const Bytes cutStsz = RawBox(20 + 4 * 3000, "stsz", Cat({BE32(0), BE32(0), BE32(3000), cutSizes}));
    // Only 80 of the 24000 bytes exist, so this table already ends within its first block.
    const Bytes cutStts = RawBox(16 + 8 * 3000, "stts", Cat({BE32(0), BE32(3000), Zeros(8 * 10)}));
    cases.push_back(Fails("size table cut by the end of an unsized source", File({ClaimingTrack(cutStsz)}),
                          kHostErrorFileFormat, Source::kUnsized));
    cases.push_back(Fails("duration table cut by the end of an unsized source",
                          File({ClaimingTrack(cutStts)}), kHostErrorFileFormat, Source::kUnsized));
    return cases;
}

std::vector<WalkCase> AllWalkCases() {
    std::vector<WalkCase> all;
    // A new group of cases has to be listed here to be run at all.
    for (auto make : {LayoutCases, TopLevelFailureCases, TrackChoiceCases, TableCases, SoundEntryCases,
                      ArrivingCases, BlockEdgeCases}) {
        // The vector returned by make() lives until the loop ends, so its rows can be moved out
        // instead of copying whole files.
        for (WalkCase& c : make()) all.push_back(std::move(c));
    }
    return all;
}

// One packet as the index reports it. The defaulted comparison lets whole lists be compared in one
// expectation, their lengths included.
struct IndexedPacket {
    uint32_t size;
    uint32_t duration;
    uint64_t offset;
    bool operator==(const IndexedPacket&) const = default;
};

// The packets the wanted tables describe (those with a size and a
// duration), each in its chunk after the packets before it there, or
// without chunk offsets back to back from the first packet.
std::vector<IndexedPacket> PacketsOf(const Tables& t, uint64_t firstPacket) {
    std::vector<uint32_t> durations;
    for (auto [count, duration] : t.timeToSample) durations.insert(durations.end(), count, duration);
    // With unequal tables the shorter one sets the number of packets.
    const size_t described = std::min(durations.size(), t.sizes.size());
    std::vector<IndexedPacket> packets;
    // Adds up in 64 bits. When there are chunk offsets these running positions are provisional,
    // and the chunk loop below overwrites them.
    uint64_t at = firstPacket;
    for (size_t p = 0; p < described; ++p) {
        packets.push_back({t.sizes[p], durations[p], at});
        at += t.sizes[p];
    }
    if (t.offsets.empty()) return packets;
    // Runs on across chunks and entries, because packets are numbered through the whole track and
    // not per chunk.
    size_t p = 0;
    for (size_t k = 0; k < t.sampleToChunk.size(); ++k) {
        const auto [firstChunk, perChunk] = t.sampleToChunk[k];
        // An entry holds up to the chunk before the next entry's first, and the last entry up to
        // the final chunk. Track A's single entry {1, 2} thus covers chunks 1 and 2.
        const size_t lastChunk =
            k + 1 < t.sampleToChunk.size() ? t.sampleToChunk[k + 1].first - 1 : t.offsets.size();
        for (size_t chunk = firstChunk; chunk <= lastChunk; ++chunk) {
            // Chunks count from 1 but the list from 0. For track A the packets land at 1000, 1100,
            // 1230 and 1350.
            uint64_t offset = t.offsets[chunk - 1];
            for (uint32_t j = 0; j < perChunk && p < described; ++j, ++p) {
                packets[p].offset = offset;
                offset += packets[p].size;
            }
        }
    }
    return packets;
}

// The index holds exactly the packets the tables describe, those without
// chunk offsets from dataStart on.
void ExpectTables(const StreamRecord& record, const Tables& want, uint64_t dataStart) {
    std::vector<IndexedPacket> indexed;
    for (uint32_t n = 0; n < record.index.packetCount; ++n) {
        IndexedPacket packet{0, 0, 0};
        // GetPacketInfo fills the duration first and then the size, the reverse of the order of
        // fields in IndexedPacket.
        EXPECT_TRUE(GetPacketInfo(record.index, n, &packet.duration, &packet.size));
        packet.offset = GetPacketOffset(record.index, n);
        indexed.push_back(packet);
    }
    EXPECT_EQ(indexed, PacketsOf(want, dataStart));
    EXPECT_EQ(Bytes(record.configBytes, record.configBytes + record.configSize), want.config);
}

// The test framework finds this by argument lookup, so it must stay in the namespace of WalkCase.
// It makes a failure print the row's name instead of the bytes of the struct.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class TrackWalk : public HostTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(TrackWalk, EndsAsTheFileDescribes) {
    const WalkCase& c = GetParam();
    HostFile file = OpenSource(c.file, c.source);
    ASSERT_NE(file, 0u);
    // Clears the error left from opening, so that a code read after the walk was set by the walk.
    hostServices->HostSetError(kHostOk);
    FirstPacketPlace place{};
    StreamRecord* result = WalkMp4Record(file, &place);
    // Checked before the outcomes part: whether the walk succeeds or fails, it leaves the file
    // open for its caller.
    EXPECT_EQ(ZELKTEST_CallCount("HostCloseFile", 0), 0u);
    EXPECT_EQ(ZELKTEST_CallCount("HostFileFlags", file), 1u);
    // However large the boxes claim to be, the walk is bounded by the bytes
    // that are there: no read asks for more (on a source that cannot tell
    // its length, no more than a table's block), and no loop keeps reading
    // where nothing is left.
    EXPECT_LE(ZELKTEST_CallCount("HostReadFile", file), c.file.size());
    // A source of unknown length cannot limit a read in advance, so for a small file a full block
    // of 4096 is allowed there.
    const uint64_t largestRead =
        c.source == Source::kUnsized ? std::max<uint64_t>(c.file.size(), 4096) : c.file.size();
    EXPECT_LE(ZELKTEST_LastCall("HostReadFile")[2], largestRead);
    if (c.error != kHostOk) {
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(ZELK_ErrorGetCode(), c.error);
        return;
    }
    ASSERT_NE(result, nullptr) << "error " << ZELK_ErrorGetCode();
    EXPECT_EQ(result->file, file);
    EXPECT_EQ(place.firstPacket, c.firstPacket);
    // The markers are the first bytes of the media data, so a marker's offset in the built file is
    // the position expected for the first packet.
    uint64_t at = c.at ? MarkerOffset(c.file, c.at) : kNoPosition;
    // In this case the walk reports the place by leaving the file positioned at the first packet,
    // so nothing may move the file before this check.
    if (c.firstPacket == FirstPacketCase::kHere) {
        EXPECT_EQ(FilePos(file), at);
    } else {
        EXPECT_EQ(place.mediaDataPosition, at);
    }
    EXPECT_EQ(place.firstChunkOffset, c.tables.offsets.empty() ? kNoPosition : c.tables.offsets[0]);
    // Without chunk offsets the expected packets count from mediaDataPosition, also in the rows
    // where the first packet is given by the file position.
    ExpectTables(*result, c.tables, place.mediaDataPosition);
    ReleaseStream(result);
}

INSTANTIATE_TEST_SUITE_P(Files, TrackWalk, ::testing::ValuesIn(AllWalkCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// The first test needs one read of 12 bytes; a file that fails it is left
// without any further host call but the error.
class FirstTest : public HostTest, public ::testing::WithParamInterface<std::pair<const char*, Bytes>> {};

TEST_P(FirstTest, RefusesWithoutReadingFurther) {
    const Bytes& bytes = GetParam().second;
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    // Forgets the calls made by opening, since the total checked at the end must cover
    // OpenMp4Record alone.
    ZELKTEST_ResetCalls();
    StreamRecord* result = OpenMp4Record(file);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(ZELK_ErrorGetCode(), uint32_t{kHostErrorFileFormat});
    EXPECT_EQ(ZELKTEST_CallCount("HostReadFile", file), 1u);
    EXPECT_EQ(ZELKTEST_LastCall("HostReadFile")[2], 12u);
    // The refusal comes before the seek back to the start that a file passing the first test
    // needs.
    EXPECT_EQ(ZELKTEST_CallCount("HostSeekFile", file), 0u);
    EXPECT_EQ(ZELKTEST_CallCount(nullptr, 0), 3u);  // flags, the read, the error
}

// The first row has an ftyp, but in second place. The second begins like a valid file and is one
// byte short of the 12 needed. In the third an empty 8-byte box pushes the ftyp back. These names
// are already valid test names and need no CaseName.
INSTANTIATE_TEST_SUITE_P(
    Files, FirstTest,
    ::testing::Values(std::pair{"moov_first", Cat({Box("moov", {AlacTrak(kTrackA)}), Ftyp()})},
                      std::pair{"eleven_bytes", Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'M', '4', 'A'}},
                      std::pair{"ftyp_at_offset_8",
                                Cat({Box("free"), Ftyp(), Box("moov", {AlacTrak(kTrackA)})})}),
    [](const auto& info) { return std::string(info.param.first); });

// The file would load if the seek worked. OpenMp4Record has used up 12 bytes in its first test and
// must return to the start before the walk, so a refused seek has to end in an error.
TEST_F(HostTest, AFileThatCannotSeekBackToItsStartIsRefused) {
    Bytes bytes = File({Moov({AlacTrak(kTrackA)})});
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_SEEK, 1);
    EXPECT_EQ(OpenMp4Record(file), nullptr);
    EXPECT_EQ(ZELK_ErrorGetCode(), uint32_t{kHostErrorFileFormat});
}

// Arrival that stops inside a table: the reads deliver what is there and
// then nothing, and the walk gives the table up at once rather than taking
// zeros for the entries that did not come.
TEST_F(HostTest, ATableCutByArrivalThatStopsIsGivenUp) {
    const Tables t = LargeTrack(1500, 1);
    const Bytes bytes = File({Moov({AlacTrak(t)}), Mdat()});
    // From the type tag it is 16 bytes to the first size: the tag, version and flags, constant
    // size and count. Another 2800 bytes let 700 of the 1500 sizes arrive, which cuts the table
    // inside its first block.
    const uint64_t cut = MarkerOffset(bytes, "stsz") + 16 + 4 * 700;
    HostFile file = ZELKTEST_OpenArriving(bytes.data(), bytes.size(), cut, 64);
    ZELKTEST_SetFault(ZELKTEST_FAULT_STALL_ARRIVAL, 1);
    EXPECT_EQ(OpenMp4Record(file), nullptr);
    EXPECT_EQ(ZELK_ErrorGetCode(), uint32_t{kHostErrorFileFormat});
    // The bound catches a loop that keeps asking for bytes that will not come.
    EXPECT_LT(ZELKTEST_CallCount("HostReadFile", file), 100u);
}

// A complete index keeps its sizes in 16 bits when every one fits, and in
// 32 otherwise; either way it answers the same sizes and offsets.
TEST_F(HostTest, SizesAreKeptInSixteenBitsOnlyWhenAllFit) {
    // The largest size that fits 16 bits, the first that does not, and one close to the 32-bit
    // limit. The last two far exceed what this small file could hold, and sizes listed one by one
    // are still accepted.
    for (uint32_t largest : {65535u, 65536u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(largest);
        Tables t = kTrackA;
        // The large size is not the first, so the width cannot be settled by looking at the first
        // packet alone.
        t.sizes = {100, largest, 7, 9};
        const Bytes bytes = File({Moov({AlacTrak(t)}), Mdat()});
        HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
        FirstPacketPlace place{};
        StreamRecord* result = WalkMp4Record(file, &place);
        ASSERT_NE(result, nullptr);
        // Any start would do here, as the chunk offsets replace every position counted from it.
        ExpectTables(*result, t, kNoPosition);
        // Exactly one of the two arrays may exist: the narrow one up to 65535, the wide one above.
        EXPECT_EQ(result->index.narrowPacketSizes != nullptr, largest <= 0xFFFF);
        EXPECT_EQ(result->index.packetSizes == nullptr, largest <= 0xFFFF);
        ReleaseStream(result);
    }
}

TEST_F(HostTest, TheTrackCarriesTheFileFlagsReadOnce) {
    Bytes bytes = File({Moov({AlacTrak(kTrackA)}), Mdat("PKT0", 2000)});
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), kFileFlagCopiedToStream);
    ContainerTrack track;
    // Asserted and not just expected, because track has no initial values to read if opening
    // fails.
    ASSERT_EQ(OpenMp4Track(file, &track), kHostOk);
    EXPECT_EQ(track.fileFlags, kFileFlagCopiedToStream);
    // The walk already reads the flags once, so building the track has to reuse that value and not
    // ask the host again.
    EXPECT_EQ(ZELKTEST_CallCount("HostFileFlags", file), 1u);
    ReleaseContainerTrack(track);
}

}  // namespace
