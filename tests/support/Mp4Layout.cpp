#include "support/Mp4Layout.h"

#include <cstring>
#include <initializer_list>

#include "support/BigEndian.h"

namespace {

// A box of the file: [start, payload) is its header, [payload, end) its
// contents.
struct Box {
    uint64_t start = 0;
    uint64_t payload = 0;
    uint64_t end = 0;
};

uint64_t BE64(const std::vector<uint8_t>& file, uint64_t at) {
    return (uint64_t(LoadBE32(file, at)) << 32) | LoadBE32(file, at + 4);
}

// The first box of the type among the boxes filling [from, to).
bool FindChild(const std::vector<uint8_t>& file, uint64_t from, uint64_t to, const char* type, Box& found) {
    uint64_t pos = from;
    while (to - pos >= 8) {
        uint64_t size = LoadBE32(file, pos);
        uint64_t header = 8;
        if (size == 1) {
            if (to - pos < 16) return false;
            size = BE64(file, pos + 8);
            header = 16;
        } else if (size == 0) {
            size = to - pos;
        }
        if (size < header || size > to - pos) return false;
        if (std::memcmp(file.data() + pos + 4, type, 4) == 0) {
            found = Box{pos, pos + header, pos + size};
            return true;
        }
        pos += size;
    }
    return false;
}

bool FindChildOf(const std::vector<uint8_t>& file, const Box& parent, const char* type, Box& found) {
    return FindChild(file, parent.payload, parent.end, type, found);
}

bool FindPath(const std::vector<uint8_t>& file, std::initializer_list<const char*> path, Box& found) {
    Box at{0, 0, file.size()};
    for (const char* type : path) {
        if (!FindChildOf(file, at, type, at)) return false;
    }
    found = at;
    return true;
}

// stsd contents: version/flags, entry count, then the first sample entry:
// size, 'alac', 6 reserved + 2 data reference, 20 bytes of audio fields
// (the first of them the entry's version), then 16 more bytes of fields in
// a QuickTime version 1 entry or 36 in a version 2 entry, then child boxes.
// The 'alac' box holding the codec record after its version/flags is one
// of them, or (QuickTime) a child of their 'wave' box.
bool ReadConfig(const std::vector<uint8_t>& file, const Box& stsd, FileLayout& layout) {
    constexpr uint64_t kEntryStart = 8;
    constexpr uint64_t kFixedEntryBytes = 8 + 8 + 20;
    constexpr uint64_t kRecordBytes = 24;
    if (stsd.end - stsd.payload < kEntryStart + kFixedEntryBytes) return false;
    const uint64_t entry = stsd.payload + kEntryStart;
    const uint64_t entrySize = LoadBE32(file, entry);
    if (std::memcmp(file.data() + entry + 4, "alac", 4) != 0 || entrySize > stsd.end - entry ||
        entrySize < kFixedEntryBytes) {
        return false;
    }
    const uint32_t version = LoadBE32(file, entry + 16) >> 16;
    const uint64_t versionFields = version == 1 ? 16 : version == 2 ? 36 : 0;
    if (entrySize < kFixedEntryBytes + versionFields) return false;
    const Box sampleEntry{entry, entry + kFixedEntryBytes + versionFields, entry + entrySize};
    Box alac{}, wave{};
    if (!FindChildOf(file, sampleEntry, "alac", alac) &&
        !(FindChildOf(file, sampleEntry, "wave", wave) && FindChildOf(file, wave, "alac", alac))) {
        return false;
    }
    if (alac.end - alac.payload < 4 + kRecordBytes) return false;
    layout.config.assign(file.begin() + std::ptrdiff_t(alac.start), file.begin() + std::ptrdiff_t(alac.end));
    layout.configOffset = alac.payload + 4;
    layout.samplesPerFrame = LoadBE32(file, layout.configOffset);
    return true;
}

// A table's entries after its version/flags and count, when the box holds
// them all.
bool TableEntries(const std::vector<uint8_t>& file, const Box& table, uint64_t headBytes, uint64_t entryBytes,
                  uint32_t& count) {
    if (table.end - table.payload < headBytes) return false;
    count = LoadBE32(file, table.payload + headBytes - 4);
    return (table.end - table.payload - headBytes) / entryBytes >= count;
}

bool ReadSizes(const std::vector<uint8_t>& file, const Box& stsz, FileLayout& layout,
               std::vector<uint32_t>& sizes) {
    if (stsz.end - stsz.payload < 12) return false;
    const uint32_t constant = LoadBE32(file, stsz.payload + 4);
    layout.constantPacketSize = constant != 0;
    uint32_t count = LoadBE32(file, stsz.payload + 8);
    if (constant == 0 && !TableEntries(file, stsz, 12, 4, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        sizes.push_back(constant != 0 ? constant : LoadBE32(file, stsz.payload + 12 + 4 * uint64_t{i}));
    }
    return true;
}

struct DurationRun {
    uint32_t count;
    uint32_t duration;
};

bool ReadDurations(const std::vector<uint8_t>& file, const Box& stts, std::vector<DurationRun>& runs) {
    uint32_t count = 0;
    if (!TableEntries(file, stts, 8, 8, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = stts.payload + 8 + 8 * uint64_t{i};
        runs.push_back({LoadBE32(file, at), LoadBE32(file, at + 4)});
    }
    return true;
}

struct ChunkRun {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
};

bool ReadChunkRuns(const std::vector<uint8_t>& file, const Box& stsc, std::vector<ChunkRun>& runs) {
    uint32_t count = 0;
    if (!TableEntries(file, stsc, 8, 12, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = stsc.payload + 8 + 12 * uint64_t{i};
        runs.push_back({LoadBE32(file, at), LoadBE32(file, at + 4)});
    }
    return true;
}

bool ReadChunkOffsets(const std::vector<uint8_t>& file, const Box& stbl, FileLayout& layout,
                      std::vector<uint64_t>& offsets) {
    Box table{};
    const bool wide = !FindChildOf(file, stbl, "stco", table);
    if (wide && !FindChildOf(file, stbl, "co64", table)) return false;
    layout.stcoAt = table.start;
    const uint64_t entryBytes = wide ? 8 : 4;
    uint32_t count = 0;
    if (!TableEntries(file, table, 8, entryBytes, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = table.payload + 8 + entryBytes * i;
        offsets.push_back(wide ? BE64(file, at) : LoadBE32(file, at));
    }
    return true;
}

struct PacketTables {
    std::vector<uint32_t> sizes;
    std::vector<DurationRun> durations;
    std::vector<ChunkRun> chunkRuns;
    std::vector<uint64_t> chunkOffsets;
};

// Packets fill the chunks in order, each chunk's packets back to back; the
// time table's runs give their durations in the same order.
std::string PlacePackets(const PacketTables& tables, std::vector<PacketSpan>& packets) {
    const std::vector<uint32_t>& sizes = tables.sizes;
    size_t next = 0, chunkRun = 0, durationRun = 0, runUsed = 0;
    if (tables.chunkRuns.empty()) return sizes.empty() ? "" : "packets without chunks";
    for (uint32_t chunk = 1; chunk <= tables.chunkOffsets.size() && next < sizes.size(); ++chunk) {
        while (chunkRun + 1 < tables.chunkRuns.size() && tables.chunkRuns[chunkRun + 1].firstChunk <= chunk) {
            ++chunkRun;
        }
        uint64_t offset = tables.chunkOffsets[chunk - 1];
        for (uint32_t i = 0; i < tables.chunkRuns[chunkRun].samplesPerChunk && next < sizes.size(); ++i) {
            while (durationRun < tables.durations.size() && runUsed == tables.durations[durationRun].count) {
                ++durationRun;
                runUsed = 0;
            }
            if (durationRun == tables.durations.size()) return "packets without a duration";
            ++runUsed;
            packets.push_back({offset, sizes[next], tables.durations[durationRun].duration});
            offset += sizes[next++];
        }
    }
    return next == sizes.size() ? "" : "packets outside the chunks";
}

// The 'stbl' and 'stsd' of the first track of the 'moov' whose sample
// entry is 'alac'; its configuration is read into the layout.
// A full box's 32-bit field after its version, flags and two times (the
// track ID of 'tkhd', the timescale of 'mdhd').
uint32_t FieldAfterTimes(const std::vector<uint8_t>& file, const Box& box) {
    return LoadBE32(file, box.payload + (file[box.payload] == 1 ? 20 : 12));
}

bool FindAlacTrack(const std::vector<uint8_t>& file, const Box& moov, FileLayout& layout, Box& stbl,
                   Box& stsd) {
    Box trak{0, 0, moov.payload};
    while (FindChild(file, trak.end, moov.end, "trak", trak)) {
        Box tkhd{}, mdia{}, mdhd{}, minf{};
        if (FindChildOf(file, trak, "mdia", mdia) && FindChildOf(file, mdia, "minf", minf) &&
            FindChildOf(file, minf, "stbl", stbl) && FindChildOf(file, stbl, "stsd", stsd) &&
            ReadConfig(file, stsd, layout)) {
            if (FindChildOf(file, trak, "tkhd", tkhd)) layout.trackId = FieldAfterTimes(file, tkhd);
            if (FindChildOf(file, mdia, "mdhd", mdhd)) layout.mediaTimescale = FieldAfterTimes(file, mdhd);
            layout.sampleRate = LoadBE32(file, layout.configOffset + 20);
            return true;
        }
    }
    return false;
}

// The movie fragments: every top-level 'moof' in file order, the samples
// of the track's runs in order. A track fragment's data starts at its
// header's base offset, else at the 'moof' (when the header says so, or for
// the first track fragment), else where the previous one's data ended; a
// run's data at the base plus its offset, else where the previous run's
// data ended.
struct FragmentDefaults {
    uint32_t trackId = 0;
    uint32_t duration = 0;
    uint32_t size = 0;
};

FragmentDefaults ReadFragmentDefaults(const std::vector<uint8_t>& file, const Box& moov, uint32_t trackId) {
    FragmentDefaults defaults;
    defaults.trackId = trackId;
    Box mvex{}, trex{};
    if (!FindChildOf(file, moov, "mvex", mvex)) return defaults;
    trex.end = mvex.payload;
    while (FindChild(file, trex.end, mvex.end, "trex", trex)) {
        if (LoadBE32(file, trex.payload + 4) != trackId) continue;
        defaults.duration = LoadBE32(file, trex.payload + 12);
        defaults.size = LoadBE32(file, trex.payload + 16);
    }
    return defaults;
}

std::string ReadRun(const std::vector<uint8_t>& file, const Box& trun, uint64_t& dataAt, uint32_t duration,
                    uint32_t size, std::vector<PacketSpan>& packets) {
    const uint32_t flags = LoadBE32(file, trun.payload) & 0xFFFFFF;
    const uint32_t count = LoadBE32(file, trun.payload + 4);
    uint64_t at = trun.payload + 8;
    if (flags & 0x1) {
        dataAt += int64_t(int32_t(LoadBE32(file, at)));
        at += 4;
    }
    if (flags & 0x4) at += 4;
    const uint64_t recordBytes =
        4 * uint64_t(((flags >> 8) & 1) + ((flags >> 9) & 1) + ((flags >> 10) & 1) + ((flags >> 11) & 1));
    if ((trun.end - at) / (recordBytes == 0 ? 1 : recordBytes) < count && recordBytes != 0)
        return "trun too short";
    for (uint32_t i = 0; i < count; ++i, at += recordBytes) {
        uint64_t field = at;
        PacketSpan packet{dataAt, size, duration};
        if (flags & 0x100) packet.duration = LoadBE32(file, field), field += 4;
        if (flags & 0x200) packet.size = LoadBE32(file, field);
        packets.push_back(packet);
        dataAt += packet.size;
    }
    return "";
}

std::string ReadFragments(const std::vector<uint8_t>& file, const Box& moov, FileLayout& layout) {
    const FragmentDefaults defaults = ReadFragmentDefaults(file, moov, layout.trackId);
    Box moof{};
    for (uint64_t from = 0; FindChild(file, from, file.size(), "moof", moof); from = moof.end) {
        ++layout.fragments;
        uint64_t previousEnd = moof.start;
        Box traf{};
        for (uint64_t t = moof.payload; FindChild(file, t, moof.end, "traf", traf); t = traf.end) {
            Box tfhd{};
            if (!FindChildOf(file, traf, "tfhd", tfhd)) return "traf without tfhd";
            const uint32_t flags = LoadBE32(file, tfhd.payload) & 0xFFFFFF;
            // Another track's runs are read too, for where their data ends.
            const uint32_t trackId = LoadBE32(file, tfhd.payload + 4);
            const bool ours = trackId == defaults.trackId;
            const FragmentDefaults trackDefaults =
                ours ? defaults : ReadFragmentDefaults(file, moov, trackId);
            std::vector<PacketSpan> others;
            std::vector<PacketSpan>& packets = ours ? layout.packets : others;
            uint64_t at = tfhd.payload + 8;
            uint64_t base = (flags & 0x20000) ? moof.start : previousEnd;
            if (flags & 0x1) base = BE64(file, at), at += 8;
            if (flags & 0x2) at += 4;
            uint32_t duration = trackDefaults.duration, size = trackDefaults.size;
            if (flags & 0x8) duration = LoadBE32(file, at), at += 4;
            if (flags & 0x10) size = LoadBE32(file, at);
            uint64_t dataAt = base;
            Box trun{};
            for (uint64_t r = traf.payload; FindChild(file, r, traf.end, "trun", trun); r = trun.end) {
                uint64_t runStart = dataAt;
                if (LoadBE32(file, trun.payload) & 0x1) runStart = base;
                const std::string error = ReadRun(file, trun, runStart, duration, size, packets);
                if (!error.empty()) return error;
                dataAt = runStart;
            }
            previousEnd = dataAt;
        }
    }
    return "";
}

// Durations given in a media timescale other than the sample rate (an
// ismv's 10 MHz) as the frames between each packet's start and end time,
// both rounded to the nearest frame.
void InSampleFrames(FileLayout& layout) {
    const uint64_t scale = layout.mediaTimescale, rate = layout.sampleRate;
    if (scale == 0 || rate == 0 || scale == rate) return;
    uint64_t time = 0, frame = 0;
    for (PacketSpan& p : layout.packets) {
        time += p.duration;
        const uint64_t end = time / scale * rate + ((time % scale) * rate + scale / 2) / scale;
        p.duration = uint32_t(end - frame);
        frame = end;
    }
}

}  // namespace

bool MoovBeforeMdat(const std::vector<uint8_t>& file) {
    uint64_t at = 0;
    while (at + 8 <= file.size()) {
        uint64_t size = LoadBE32(file, at);
        if (std::memcmp(file.data() + at + 4, "moov", 4) == 0) return true;
        if (std::memcmp(file.data() + at + 4, "mdat", 4) == 0) return false;
        if (size == 1 && at + 16 <= file.size()) size = BE64(file, at + 8);
        if (size < 8) return false;
        at += size;
    }
    return false;
}

std::string ReadFileLayout(const std::vector<uint8_t>& file, FileLayout& layout) {
    Box moov{}, mdat{}, stbl{}, stsd{};
    if (!FindPath(file, {"moov"}, moov)) return "no moov";
    if (!FindPath(file, {"mdat"}, mdat)) return "no mdat";
    if (!FindAlacTrack(file, moov, layout, stbl, stsd)) return "no alac track";
    layout.moovFirst = moov.start < mdat.start;
    layout.moovEnd = moov.end;
    layout.mediaStart = mdat.payload;
    layout.mediaEnd = mdat.end;

    Box stts{}, stsc{}, stsz{};
    PacketTables tables;
    if (!FindChildOf(file, stbl, "stsz", stsz) || !ReadSizes(file, stsz, layout, tables.sizes))
        return "bad stsz";
    if (!FindChildOf(file, stbl, "stts", stts) || !ReadDurations(file, stts, tables.durations))
        return "bad stts";
    if (!FindChildOf(file, stbl, "stsc", stsc) || !ReadChunkRuns(file, stsc, tables.chunkRuns))
        return "bad stsc";
    if (!ReadChunkOffsets(file, stbl, layout, tables.chunkOffsets)) return "bad chunk offsets";
    layout.stsdAt = stsd.start;
    layout.sttsAt = stts.start;
    layout.stscAt = stsc.start;
    layout.stszAt = stsz.start;

    layout.packets.clear();
    const std::string placed = PlacePackets(tables, layout.packets);
    if (!placed.empty()) return placed;
    const std::string fragmented = ReadFragments(file, moov, layout);
    if (!fragmented.empty()) return fragmented;
    InSampleFrames(layout);
    for (const PacketSpan& p : layout.packets) {
        if (p.offset > file.size() || p.size > file.size() - p.offset) return "packet past the file";
    }
    return "";
}
