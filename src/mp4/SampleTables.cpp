// The tables of 'stbl'. A count read from the file is trusted only when its
// entries fit in what is left of the box and of the file; only then is a
// table sized by it. Every size here is worked out in 64 bits, so no count
// can wrap a 32-bit size_t.
#include <cstdlib>
#include <cstring>

#include "mp4/SoundEntry.h"
#include "mp4/WalkState.h"
#include "source/BlockReader.h"

namespace {

constexpr BoxTag kAlac = MakeTag("alac");

// What precedes the entries: the full-box header and the entry count.
constexpr uint32_t kTableHeaderBytes = 16;
// 'stsz' has the constant sample size before its count.
constexpr uint32_t kSizeTableHeaderBytes = 20;
// Bytes of an 'alac' sample entry before its configuration bytes: entry
// size, type and the fixed fields of a sound sample entry.
constexpr uint32_t kAlacEntryFixedBytes = 36;
constexpr uint32_t kSampleEntryReservedBytes = 6;

// A source that does not know its length cannot bound a count by the bytes
// left, so its tables are held to this many entries: days of audio in
// packets of 4096 sample frames, and at most 32 MiB a table, where a
// 60-byte source could otherwise have a table of gigabytes obtained before
// its reading finds that the source has ended.
constexpr uint32_t kMaxEntriesOfUnsizedSource = 1u << 22;
// Packets of one constant size that a track may have: as many as the packet
// index holds.
constexpr uint32_t kMaxConstantSizePackets = 1u << 25;

// The codec configuration is a 24-byte record behind at most two 12-byte
// headers; sample entries add a few small boxes after it. A source that
// does not know its length cannot bound the entry's size, so its
// configuration bytes are held to this many.
constexpr uint32_t kMaxConfigBytesOfUnsizedSource = 64u << 10;

bool EntriesFit(const WalkState& state, uint32_t count, uint32_t entryBytes, uint32_t boxBytesLeft) {
    uint64_t needed = uint64_t(count) * entryBytes;
    uint64_t fileBytesLeft = BytesLeftInFile(state);
    if (fileBytesLeft == kNoPosition && count > kMaxEntriesOfUnsizedSource) return false;
    return needed <= boxBytesLeft && needed <= fileBytesLeft;
}

// Entries are read through a block of this many bytes: one host call per
// block, not per field. It lives on the stack of the walk, whose other
// frames are small.
constexpr uint32_t kTableBlockBytes = 4096;

// Drops the table met before and makes room for count zeroed entries;
// no block at all for an empty table.
template <typename Entry>
bool ReplaceTable(Entry*& table, uint32_t& tableCount, uint32_t count) {
    std::free(table);
    table = nullptr;
    tableCount = 0;
    if (count == 0) return true;
    if (uint64_t(count) * sizeof(Entry) > SIZE_MAX) return false;
    table = static_cast<Entry*>(std::calloc(count, sizeof(Entry)));
    if (table == nullptr) return false;
    tableCount = count;
    return true;
}

WalkStep SkipSurplus(const WalkState& state, uint64_t surplus) {
    if (surplus == 0) return WalkStep::kGoOn;
    return SkipForward(state, surplus) ? WalkStep::kGoOn : WalkStep::kFail;
}

// Reads the count and checks it; the full-box header has been read.
bool ReadEntryCount(const WalkState& state, uint32_t boxSize, uint32_t headerBytes, uint32_t entryBytes,
                    uint32_t* count) {
    *count = ReadBE32(state.file);
    return EntriesFit(state, *count, entryBytes, boxSize - headerBytes);
}

bool EntryFits(const WalkState& state, uint32_t entrySize, uint32_t boxBytesLeft) {
    if (entrySize < kAlacEntryFixedBytes || entrySize > boxBytesLeft) return false;
    const uint64_t fileBytesLeft = BytesLeftInFile(state);
    if (fileBytesLeft == kNoPosition) {
        return entrySize - kAlacEntryFixedBytes <= kMaxConfigBytesOfUnsizedSource;
    }
    return entrySize - 8 <= fileBytesLeft;
}

// The 28 bytes of fixed sound sample entry fields. Only the version is
// used: it says which fields follow. Channels, depth and rate are taken
// from the codec configuration instead.
bool PassOverSoundEntryFields(const WalkState& state, uint16_t* version) {
    if (!SkipForward(state, kSampleEntryReservedBytes)) return false;
    ReadBE16(state.file);  // data reference index
    *version = ReadBE16(state.file);
    ReadBE16(state.file);  // revision
    ReadBE32(state.file);  // vendor
    for (int field = 0; field < 4; ++field)
        ReadBE16(state.file);  // channels, sample size, compression, packet size
    ReadBE32(state.file);      // sample rate, 16.16
    return true;
}

// The count, then count entries of entryBytes each, each taken from the
// block by readEntry, then whatever the box holds beyond them; headerBytes
// precede the count and have been read. The entries are read as one
// stretch, so the file stands after them as if each had been read alone. A
// table whose entries stop arriving (a source that ends before its count
// says, a short delivery that nothing follows) is given up: a source that
// cannot tell its length is not read past its end.
template <typename Entry, typename ReadEntry>
WalkStep ReadTable(WalkState& state, uint32_t size, uint32_t headerBytes, uint32_t entryBytes, Entry*& table,
                   uint32_t& tableCount, ReadEntry readEntry) {
    uint32_t count = 0;
    if (!ReadEntryCount(state, size, headerBytes, entryBytes, &count) ||
        !ReplaceTable(table, tableCount, count)) {
        return WalkStep::kFail;
    }
    uint8_t block[kTableBlockBytes];
    BlockReader entries = StartBlockReader(state.file, uint64_t(count) * entryBytes, block, sizeof block);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* bytes = TakeBlockBytes(entries, entryBytes);
        if (bytes == nullptr) return WalkStep::kFail;
        readEntry(table[i], bytes);
    }
    return SkipSurplus(state, size - headerBytes - uint64_t(count) * entryBytes);
}

WalkStep ReadConfigBytes(WalkState& state, uint32_t configSize) {
    Mp4Track& track = *state.track;
    std::free(track.configBytes);
    track.configBytes = nullptr;
    track.configSize = 0;
    if (configSize == 0) return WalkStep::kGoOn;
    track.configBytes = static_cast<uint8_t*>(std::calloc(configSize, 1));
    if (track.configBytes == nullptr) return WalkStep::kFail;
    track.configSize = configSize;
    ReadBytes(state.file, configSize, track.configBytes);
    return WalkStep::kGoOn;
}

// Keeps only the codec configuration of the entry's bytes, at their start;
// the block keeps its size, configSize says how much of it counts. An
// entry that holds no configuration leaves the track unusable.
WalkStep KeepCodecConfig(Mp4Track& track, uint16_t version) {
    EntrySpan config{0, 0};
    if (!LocateCodecConfig(track.configBytes, track.configSize, version, &config)) {
        return WalkStep::kAbandon;
    }
    // The span lies inside the configSize bytes, and a block of none is null,
    // so a span of some bytes comes from a block that is there.
    // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): LocateCodecConfig is in another file
    if (config.size != 0) std::memmove(track.configBytes, track.configBytes + config.offset, config.size);
    track.configSize = config.size;
    return WalkStep::kGoOn;
}

}  // namespace

// One 'alac' entry is the only usable description. Its size must cover its
// fixed part and stay inside the box and the file; the rest of the entry is
// read whole and the codec configuration kept from it. Bytes of the box
// after the entry are skipped so that the next sibling is read at its start.
WalkStep ReadSampleDescription(WalkState& state, uint32_t size) {
    if (size < kTableHeaderBytes) return WalkStep::kFail;
    ReadBE32(state.file);  // version and flags
    if (ReadBE32(state.file) != 1) return WalkStep::kAbandon;
    if (size - kTableHeaderBytes < 8) return WalkStep::kFail;
    uint32_t entrySize = ReadBE32(state.file);
    if (ReadTag(state.file) != kAlac) return WalkStep::kAbandon;
    if (!EntryFits(state, entrySize, size - kTableHeaderBytes)) return WalkStep::kFail;
    uint16_t version = 0;
    if (!PassOverSoundEntryFields(state, &version)) return WalkStep::kFail;
    WalkStep step = ReadConfigBytes(state, entrySize - kAlacEntryFixedBytes);
    if (step == WalkStep::kGoOn) step = KeepCodecConfig(*state.track, version);
    if (step != WalkStep::kGoOn) return step;
    return SkipSurplus(state, size - kTableHeaderBytes - entrySize);
}

WalkStep ReadTimeToSample(WalkState& state, uint32_t size) {
    if (size < kTableHeaderBytes) return WalkStep::kFail;
    ReadBE32(state.file);  // version and flags
    Mp4Track& track = *state.track;
    return ReadTable(state, size, kTableHeaderBytes, 8, track.timeToSample, track.timeToSampleCount,
                     [](TimeToSampleEntry& entry, const uint8_t* bytes) {
                         entry.count = BE32At(bytes);
                         entry.duration = BE32At(bytes + 4);
                     });
}

WalkStep ReadSampleToChunk(WalkState& state, uint32_t size) {
    if (size < kTableHeaderBytes) return WalkStep::kFail;
    ReadBE32(state.file);  // version and flags
    Mp4Track& track = *state.track;
    return ReadTable(state, size, kTableHeaderBytes, 12, track.sampleToChunk, track.sampleToChunkCount,
                     [](SampleToChunkEntry& entry, const uint8_t* bytes) {
                         entry.firstChunk = BE32At(bytes);
                         entry.packetsPerChunk = BE32At(bytes + 4);
                         // the sample description index is not used
                     });
}

namespace {

// A constant sample size stands for count packets of that size. The count
// is trusted only when that many packets fit in the file (they may lie
// before the table) and in the index's bound; the sizes are then spelled
// out, so that the packet index treats the track as any other.
WalkStep ReadConstantSizes(WalkState& state, uint32_t size, uint32_t constantSize) {
    Mp4Track& track = *state.track;
    const uint32_t count = ReadBE32(state.file);
    const uint64_t fileBytes = FileLength(state);
    const uint64_t bound = fileBytes == kNoPosition ? kMaxEntriesOfUnsizedSource : kMaxConstantSizePackets;
    if (count > bound || uint64_t(count) * constantSize > fileBytes ||
        !ReplaceTable(track.sampleSizes, track.sampleCount, count)) {
        return WalkStep::kFail;
    }
    for (uint32_t i = 0; i < count; ++i) track.sampleSizes[i] = constantSize;
    return SkipSurplus(state, size - kSizeTableHeaderBytes);
}

}  // namespace

WalkStep ReadSampleSizes(WalkState& state, uint32_t size) {
    if (size < kSizeTableHeaderBytes) return WalkStep::kFail;
    ReadBE32(state.file);  // version and flags
    const uint32_t constantSize = ReadBE32(state.file);
    if (constantSize != 0) return ReadConstantSizes(state, size, constantSize);
    Mp4Track& track = *state.track;
    return ReadTable(state, size, kSizeTableHeaderBytes, 4, track.sampleSizes, track.sampleCount,
                     [](uint32_t& packetSize, const uint8_t* bytes) { packetSize = BE32At(bytes); });
}

WalkStep ReadChunkOffsets(WalkState& state, uint32_t size) {
    if (size < kTableHeaderBytes) return WalkStep::kFail;
    ReadBE32(state.file);  // version and flags
    Mp4Track& track = *state.track;
    return ReadTable(state, size, kTableHeaderBytes, 4, track.chunkOffsets, track.chunkCount,
                     [](uint64_t& offset, const uint8_t* bytes) { offset = BE32At(bytes); });
}

// 'co64': the same offsets in 64 bits.
WalkStep ReadChunkOffsets64(WalkState& state, uint32_t size) {
    if (size < kTableHeaderBytes) return WalkStep::kFail;
    ReadBE32(state.file);  // version and flags
    Mp4Track& track = *state.track;
    return ReadTable(state, size, kTableHeaderBytes, 8, track.chunkOffsets, track.chunkCount,
                     [](uint64_t& offset, const uint8_t* bytes) { offset = BE64At(bytes); });
}
